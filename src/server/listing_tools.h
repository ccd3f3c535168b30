#pragma once
// The tools that list what a client can use: the configured pipes, and every context tool.
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "config/records.h"
#include "shadow/discovery.h"

namespace ravlo::server {

// Each text wrapped in backticks.
std::vector<std::string> backtick_names(const std::vector<std::string>& names);

// The texts of the two listings, for what was found.
std::string pipe_list_text(const config::Config& config);
std::string shadow_tools_text(const std::vector<shadow::ShadowTool>& tools);

std::string list_pipes(const nlohmann::json& args);
std::string pipe_list_shadow_tools(const nlohmann::json& args);

}  // namespace ravlo::server
