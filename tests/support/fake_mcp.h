#pragma once
// The scripted MCP server of tests/e2e/fixtures/fake_mcp_server.py, as a server entry.
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "config/records.h"

namespace ravlo::test {

inline const std::string kFakeMcpServer = RAVLO_FIXTURES "/fake_mcp_server.py";

// The interpreter behind `python3`, found once.
const std::string& python_interpreter();

// The command list that starts the fake server with `scenario`, then `extra` words.
std::vector<std::string> fake_mcp_command(const nlohmann::json& scenario,
                                          const std::vector<std::string>& extra = {});
config::ServerConfig fake_mcp_server(const nlohmann::json& scenario,
                                     const std::vector<std::string>& extra = {});

// A scenario that runs `steps` when a tools/call arrives.
nlohmann::json on_tool_call(nlohmann::json steps);

}  // namespace ravlo::test
