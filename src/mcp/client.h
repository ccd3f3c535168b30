#pragma once
// One short-lived MCP stdio connection per tool call or tool listing.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "config/records.h"
#include "mcp/error.h"
#include "platform/clock.h"
#include "platform/env.h"
#include "util/result.h"

namespace ravlo::mcp {

struct McpToolInfo {
  std::string name;
  std::optional<std::string> description;
  bool operator==(const McpToolInfo&) const = default;
};

// A tool's result: its text, and whether the server marked it as the tool's error.
struct McpToolReply {
  std::string text;
  bool is_error = false;
};

// Calls the node's tool on its server with `input` under the node's input key. `env` is laid
// over the child environment of the server. With a deadline, the call is abandoned when it passes.
McpResult<McpToolReply> call_mcp_tool(const config::Node& node, const config::ServerMap& servers,
                                      std::string_view input, const platform::EnvMap& env,
                                      platform::Deadline deadline = std::nullopt);

// Every tool of the named server, pages concatenated in the order the server gave them. With a
// deadline, the listing is abandoned when it passes.
McpResult<std::vector<McpToolInfo>> list_mcp_tools(const std::string& server,
                                                   const config::ServerMap& servers,
                                                   const platform::EnvMap& env,
                                                   platform::Deadline deadline = std::nullopt);

}  // namespace ravlo::mcp
