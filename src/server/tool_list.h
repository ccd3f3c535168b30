#pragma once
// What the server tells a client of its thirteen tools: name, description, input schema.
#include <nlohmann/json.hpp>

namespace ravlo::server {

// The thirteen definitions, in their fixed order; the same array on every call.
nlohmann::json build_mcp_tool_list();

}  // namespace ravlo::server
