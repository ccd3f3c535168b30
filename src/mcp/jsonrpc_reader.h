#pragma once
// Finding the next JSON-RPC message among whatever else a server prints on standard output.
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "mcp/error.h"
#include "platform/child_session.h"

namespace ravlo::mcp {

// Tolerated non-JSON lines before each message; one more fails the read.
inline constexpr int kNoiseLineBudget = 50;

// A line taken as a JSON-RPC message, parsed once: its value as the line reads trimmed, and the
// JSON reader's error for the whole line as sent when that is not JSON (white space that JSON
// does not allow around the value).
struct JsonRpcMessage {
  nlohmann::json value;
  std::optional<std::string> malformed = std::nullopt;
};

// The next line (decoded lossily as UTF-8) that, trimmed, begins with "{", parses as JSON and
// has a `jsonrpc` member (see parse_jsonrpc_message). Blank lines are skipped uncounted; other
// lines that are not JSON are noise, echoed to standard error when `verbose`; a line that is JSON
// beyond what the reader takes fails the read at once. A line costs its own size once more while
// it is parsed, and no more.
McpResult<JsonRpcMessage> read_jsonrpc_message(platform::ChildSession& session, bool verbose,
                                               platform::Deadline deadline);

}  // namespace ravlo::mcp
