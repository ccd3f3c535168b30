#include "mcp/jsonrpc_reader.h"

#include <fmt/format.h>

#include <cstdio>

#include "mcp/recognise.h"
#include "platform/utf8.h"

namespace ravlo::mcp {

McpResult<std::string> read_jsonrpc_message(platform::ChildSession& session, bool verbose,
                                            platform::Deadline deadline) {
  int noise = 0;
  for (;;) {
    // A server that keeps its output full never makes a read wait, so the deadline is also
    // checked here.
    if (deadline && platform::now_instant() >= *deadline)
      return mcp_fail(platform::IoError{platform::IoError::Kind::kDeadline,
                                        std::string(platform::kDeadlinePassed)});
    auto bytes = session.read_line(deadline);
    if (!bytes) return mcp_fail(bytes.error());
    if (bytes->empty()) return mcp_fail("EOF reached before receiving valid JSON-RPC");
    std::string line = platform::decode_lossy(*bytes);
    std::string_view trimmed = platform::trim_unicode(line);
    if (trimmed.empty()) continue;
    if (is_jsonrpc_message(trimmed)) return line;
    ++noise;
    if (verbose) fmt::print(stderr, "[ravlo] MCP server stdout (non-JSON): {}\n", trimmed);
    if (noise > kNoiseLineBudget)
      return mcp_fail(fmt::format("MCP server emitted {} non-JSON lines", noise));
  }
}

}  // namespace ravlo::mcp
