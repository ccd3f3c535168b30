#pragma once
// One JSON-RPC message a line: how messages go on the wire.
#include <string>

#include <nlohmann/json.hpp>

namespace ravlo::mcp {

// Compact, keys sorted, one line feed at the end.
std::string frame_message(const nlohmann::json& message);

}  // namespace ravlo::mcp
