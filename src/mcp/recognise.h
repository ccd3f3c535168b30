#pragma once
// Telling JSON-RPC messages apart from the rest of what a peer prints.
#include <string_view>

namespace ravlo::mcp {

// A line that, trimmed, begins with "{", parses as JSON and has a `jsonrpc` member.
bool is_jsonrpc_message(std::string_view trimmed);

// Requests and notifications carry a `method`; replies never do.
bool is_from_server_side(std::string_view line);

}  // namespace ravlo::mcp
