#pragma once
// The server's one prompt: a dashboard of the configured pipes and the balance sheet.
#include <string_view>

#include <nlohmann/json.hpp>

namespace ravlo::server {

inline constexpr std::string_view kDashboardPrompt = "pipe_dashboard";

// {"prompts": [...]}: the one prompt, without arguments.
nlohmann::json prompt_list();

// The dashboard's text, filled with the texts of `list_pipes` and `get_pipe_stats`.
std::string dashboard_text(std::string_view pipes, std::string_view balance_sheet);

// The result of getting the dashboard prompt: its description and one user message.
nlohmann::json dashboard_prompt();

}  // namespace ravlo::server
