#pragma once
// The tools that run a pipe over a text and record the run: the run of a configured pipe, of
// an ad-hoc node list, and of an agent's output at a handoff.
#include <string>

#include <nlohmann/json.hpp>

#include "server/tool_text.h"

namespace ravlo::server {

// The run of the configured pipe of that name (the configuration loaded afresh), recorded
// under `tool_label`, an error when the run ended on one; or "Error: Pipe '{}' not found.\n",
// recording nothing.
ToolText run_named_pipe_for_tool(const std::string& pipe_name, std::string input,
                                    const std::string& tool_label);

// Each takes the call's arguments (large texts are moved out of them) and gives its text.
ToolText pipe_run(nlohmann::json& args);
ToolText pipe_run_dynamic(nlohmann::json& args);
ToolText pipe_agent_handoff(nlohmann::json& args);

// The pipe of a handoff that names none and matches no mapping.
inline constexpr const char* kDefaultHandoffPipe = "standard-distill";
inline const char* default_handoff_pipe_name() { return kDefaultHandoffPipe; }

}  // namespace ravlo::server
