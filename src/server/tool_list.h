#pragma once
// What the server tells a client of its thirteen tools: name, description, input schema.
#include <string>

#include <nlohmann/json.hpp>

namespace ravlo::server {

// The thirteen definitions, in their fixed order; the same array on every call.
nlohmann::json build_mcp_tool_list();

// Its compact text, made once: the list depends on nothing, and a client may ask for it often.
const std::string& tool_list_text();

}  // namespace ravlo::server
