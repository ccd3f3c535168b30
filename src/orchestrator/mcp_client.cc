/*
 * Both entry points ignore their arguments and answer with a failure carrying the same message:
 * call_mcp_tool as an McpCallError, list_mcp_tools through `fail`.
 */
#include "orchestrator/mcp_client.h"

namespace ravlo::orchestrator {

std::expected<std::string, McpCallError> call_mcp_tool(const config::Node&,
                                                       const config::ServerMap&, std::string_view,
                                                       const platform::EnvMap&, platform::Deadline) {
  return std::unexpected(McpCallError{false, "MCP client not built yet"});
}

Result<std::vector<McpToolInfo>> list_mcp_tools(const std::string&, const config::ServerMap&,
                                                const platform::EnvMap&) {
  return fail("MCP client not built yet");
}

}  // namespace ravlo::orchestrator
