#pragma once
// The four tools that hand their work to the product's Python package. Each takes the tool's
// arguments and gives the tool's text; none fails.
#include <string>

#include <nlohmann/json.hpp>

namespace ravlo::server {

std::string pipe_verify(const nlohmann::json& arguments);
std::string pipe_onboard(const nlohmann::json& arguments);
std::string pipe_install_aliases(const nlohmann::json& arguments);
std::string pipe_remove_aliases(const nlohmann::json& arguments);

}  // namespace ravlo::server
