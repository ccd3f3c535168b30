#pragma once
// The four tools that hand their work to the product's Python package. Each takes the tool's
// arguments and gives the tool's text; none fails.
#include <string>

#include <nlohmann/json.hpp>

#include "onboarding/python_call.h"
#include "server/tool_text.h"

namespace ravlo::server {

// Each tool's texts for a script that cannot start, that fails, and whose output is unreadable.
inline constexpr onboarding::ScriptTexts kVerify{
    "Error running verify script: {}",
    "Error executing verification python script: {}",
    "Failed to parse verify script JSON: {}. Output: {}"};
inline constexpr onboarding::ScriptTexts kOnboard{
    "Error running onboard script: {}",
    "Error executing onboarding python script: {}",
    "Failed to parse onboard script JSON: {}. Output: {}"};
inline constexpr onboarding::ScriptTexts kInstall{
    "Error running install aliases script: {}",
    "Error executing install aliases python script: {}",
    "Failed to parse install aliases JSON: {}. Output: {}"};
inline constexpr onboarding::ScriptTexts kRemove{
    "Error running remove aliases script: {}",
    "Error executing remove aliases python script: {}",
    "Failed to parse remove aliases JSON: {}. Output: {}"};

// A script that cannot start, that fails or whose output is unreadable gives an error.
ToolText pipe_verify(const nlohmann::json& arguments);
ToolText pipe_onboard(const nlohmann::json& arguments);
ToolText pipe_install_aliases(const nlohmann::json& arguments);
ToolText pipe_remove_aliases(const nlohmann::json& arguments);

}  // namespace ravlo::server
