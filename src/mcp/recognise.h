#pragma once
// Telling JSON-RPC messages apart from the rest of what a peer prints.
#include <optional>
#include <string_view>

#include <nlohmann/json.hpp>

#include "util/result.h"

namespace ravlo::mcp {

// The value of a line that, trimmed, begins with "{", parses as JSON and has a `jsonrpc`
// member; nothing for any other line, which is noise. A line that is JSON beyond what the reader
// takes (nesting past its limit, a number out of its range) is neither: no message can be told
// apart in it, nor can it be passed over, and it fails with the reader's error. A lone surrogate
// escape reads as U+FFFD.
Result<std::optional<nlohmann::json>> parse_jsonrpc_message(std::string_view trimmed);

// Requests and notifications carry a `method`; replies never do.
bool is_from_server_side(const nlohmann::json& message);

}  // namespace ravlo::mcp
