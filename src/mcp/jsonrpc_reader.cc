/*
 * Reads lines from a server's standard output until one holds a JSON-RPC message, skipping blank
 * lines and counting other lines as noise. Each line is decoded lossily if it is not valid UTF-8,
 * trimmed and parsed once. The message carries its value and, when the trimming removed more than
 * JSON white space, the error that the whole untrimmed line raises.
 */
#include "mcp/jsonrpc_reader.h"

#include <fmt/format.h>

#include <algorithm>
#include <cstdio>

#include "json/reader.h"
#include "mcp/recognise.h"
#include "util/utf8.h"

namespace ravlo::mcp {
namespace {

bool is_json_white_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

// What parsing the whole line would have said, when the trimming took more than JSON white space.
std::optional<std::string> whole_line_error(std::string_view line, std::string_view trimmed) {
  auto cut = [&](std::string_view part) { return std::ranges::all_of(part, is_json_white_space); };
  std::size_t head = static_cast<std::size_t>(trimmed.data() - line.data());
  // If only JSON white space was trimmed, the line as sent parses just as the trimmed part does,
  // so no second parse runs.
  if (cut(line.substr(0, head)) && cut(line.substr(head + trimmed.size()))) return std::nullopt;
  json::Reader reader(line, json::Surrogates::replace);
  auto read = reader.skip_value();
  if (read) read = reader.finish();
  if (read) return std::nullopt;
  return read.error();
}

}  // namespace

McpResult<JsonRpcMessage> read_jsonrpc_message(platform::ChildSession& session, bool verbose,
                                               platform::Deadline deadline) {
  int noise = 0;
  for (;;) {
    // A server that keeps its output full never makes a read wait, so the deadline is also
    // checked here.
    if (deadline && platform::now_instant() >= *deadline)
      return mcp_fail(platform::IoError::deadline());
    auto line = session.read_line(deadline);
    if (!line) return mcp_fail(line.error());
    // An empty line is taken as the end of the server's output, and the read fails.
    if (line->empty()) return mcp_fail("EOF reached before receiving valid JSON-RPC");
    if (!util::is_valid_utf8(*line)) *line = util::decode_lossy(*line);
    std::string_view trimmed = util::trim_unicode(*line);
    if (trimmed.empty()) continue;
    auto value = parse_jsonrpc_message(trimmed);
    if (!value)
      return mcp_fail(fmt::format("Unreadable json-rpc from MCP server: {}", value.error()));
    if (*value) return JsonRpcMessage{std::move(**value), whole_line_error(*line, trimmed)};
    ++noise;
    if (verbose) fmt::print(stderr, "[ravlo] MCP server stdout (non-JSON): {}\n", trimmed);
    // The count restarts with each call, so with a budget of 50 the 51st noise line before a
    // message fails the read.
    if (noise > kNoiseLineBudget)
      return mcp_fail(fmt::format("MCP server emitted {} non-JSON lines", noise));
  }
}

}  // namespace ravlo::mcp
