#pragma once
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace ravlo::server {

// The text of one tool call, chosen by exact name; "Tool not found: {}\n" for any other name.
// Never fails: every failure is the tool's text.
std::string dispatch_mcp_tool_call(std::string_view name, nlohmann::json arguments);

}  // namespace ravlo::server
