#pragma once
// Finding the next JSON-RPC message among whatever else a server prints on standard output.
#include <string>

#include "mcp/error.h"
#include "platform/child_session.h"

namespace ravlo::mcp {

// Tolerated non-JSON lines before each message; one more fails the read.
inline constexpr int kNoiseLineBudget = 50;

// The whole line (decoded lossily as UTF-8, line ending included) of the next line that,
// trimmed, begins with "{", parses as JSON and has a `jsonrpc` member. Blank lines are skipped
// uncounted; other lines are noise, echoed to standard error when `verbose`.
McpResult<std::string> read_jsonrpc_message(platform::ChildSession& session, bool verbose,
                                            platform::Deadline deadline);

}  // namespace ravlo::mcp
