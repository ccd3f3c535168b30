#pragma once
// The thirteen tools, one row each: what the server tells a client of it (name, description,
// input schema) and what runs it. `tools/list` and dispatch both read this one table.
#include <array>
#include <cstddef>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "server/tool_text.h"

namespace ravlo::server {

// Takes the call's arguments (large texts may be moved out of them) and gives the tool's text.
using ToolHandler = ToolText (*)(nlohmann::json& args);

struct ToolParam {
  std::string_view name;  // empty: no parameter
  std::string_view type;
  std::string_view description;
  std::string_view default_json = {};  // the default as JSON text; empty for none
  bool required = false;
};

inline constexpr std::size_t kMostParams = 4;

struct ToolDef {
  std::string_view name;
  ToolHandler run;
  std::string_view description;
  std::array<ToolParam, kMostParams> params = {};  // in `required` order
  std::string_view failure = kToolFailure;  // its text for a failure without one; {}: why
};

// The tool of exactly that name; nullptr for any other.
const ToolDef* find_tool(std::string_view name);

// The thirteen definitions, in their fixed order; the same array on every call.
nlohmann::json build_mcp_tool_list();

// Its compact text, made once: the list depends on nothing, and a client may ask for it often.
const std::string& tool_list_text();

}  // namespace ravlo::server
