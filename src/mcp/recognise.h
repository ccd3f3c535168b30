#pragma once
// Telling JSON-RPC messages apart from the rest of what a peer prints.
#include <optional>
#include <string_view>

#include <nlohmann/json.hpp>

namespace ravlo::mcp {

// The value of a line that, trimmed, begins with "{", parses as JSON and has a `jsonrpc`
// member; nothing for any other line.
std::optional<nlohmann::json> parse_jsonrpc_message(std::string_view trimmed);

// Requests and notifications carry a `method`; replies never do.
bool is_from_server_side(const nlohmann::json& message);

}  // namespace ravlo::mcp
