#include "server/dispatch.h"

#include <fmt/format.h>

#include <new>

#include "platform/fs.h"
#include "server/tool_list.h"

namespace ravlo::server {

ToolText dispatch_mcp_tool_call(std::string_view name, nlohmann::json arguments) {
  const ToolDef* tool = find_tool(name);
  if (tool == nullptr) return tool_error(fmt::format("Tool not found: {}\n", name));
  try {
    return tool->run(arguments);
  } catch (const std::bad_alloc&) {
    // What the call held is given back by now: its answer and the next request fit.
    return out_of_memory_text(name);
  }
}

ToolText out_of_memory_text(std::string_view name) {
  const ToolDef* tool = find_tool(name);
  return tool_error(
      fmt::format(fmt::runtime(tool ? tool->failure : kToolFailure), platform::kOutOfMemory));
}

}  // namespace ravlo::server
