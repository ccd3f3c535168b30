/*
 * Builds the command that starts the scripted fake MCP server under a Python interpreter found
 * once, wraps it in a server entry, and builds a scenario keyed on tools/call.
 */
#include "support/fake_mcp.h"

#include <cstdio>

namespace ravlo::test {

// Version-manager shims cost half a second a start.
const std::string& python_interpreter() {
  static const std::string path = [] {
    std::string found;
    // Asking python3 for sys.executable gives the interpreter's own path, so later starts skip any
    // shim in front of it. Its error output is dropped.
    if (FILE* pipe = ::popen("python3 -c 'import sys; print(sys.executable)' 2>/dev/null", "r")) {
      char line[4096];
      if (std::fgets(line, sizeof line, pipe)) found = line;
      ::pclose(pipe);
    }
    while (!found.empty() && (found.back() == '\n' || found.back() == '\r')) found.pop_back();
    // When popen fails or prints nothing, the bare name python3 is used and left to PATH.
    return found.empty() ? std::string("python3") : found;
  }();
  return path;
}

std::vector<std::string> fake_mcp_command(const nlohmann::json& scenario,
                                          const std::vector<std::string>& extra) {
  // The words are the interpreter, the script, the whole scenario as one JSON text, then `extra`.
  std::vector<std::string> words{python_interpreter(), kFakeMcpServer, scenario.dump()};
  words.insert(words.end(), extra.begin(), extra.end());
  return words;
}

config::ServerConfig fake_mcp_server(const nlohmann::json& scenario,
                                     const std::vector<std::string>& extra) {
  config::ServerConfig server;
  server.command = config::CommandValue(fake_mcp_command(scenario, extra));
  return server;
}

nlohmann::json on_tool_call(nlohmann::json steps) {
  return {{"on", {{"tools/call", std::move(steps)}}}};
}

}  // namespace ravlo::test
