#pragma once
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "server/tool_text.h"

namespace ravlo::server {

// The text of one tool call, chosen by exact name; "Tool not found: {}\n" for any other name.
// Never fails: every failure is the tool's text, marked as an error; running out of memory too.
ToolText dispatch_mcp_tool_call(std::string_view name, nlohmann::json arguments);

// What the tool of that name answers when memory runs out, in the form of its other failures.
ToolText out_of_memory_text(std::string_view name);

}  // namespace ravlo::server
