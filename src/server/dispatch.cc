#include "server/dispatch.h"

#include <fmt/format.h>

#include <new>

#include "platform/fs.h"
#include "server/file_tools.h"
#include "server/ledger_tools.h"
#include "server/listing_tools.h"
#include "server/pipe_tools.h"
#include "server/python_tools.h"

namespace ravlo::server {
namespace {

using Handler = ToolText (*)(nlohmann::json& args);

struct ToolHandler {
  std::string_view name;
  Handler run;
  std::string_view failure = kToolFailure;  // the tool's text for a failure; {}: why
};

constexpr ToolHandler kHandlers[] = {
    {"pipe_run", pipe_run},
    {"list_pipes", [](nlohmann::json& a) { return ToolText{list_pipes(a)}; }},
    {"pipe_read_file", pipe_read_file, kReadFileFailure},
    {"pipe_analyze_file", pipe_analyze_file, kAnalyzeFileFailure},
    {"pipe_run_dynamic", pipe_run_dynamic},
    {"pipe_agent_handoff", pipe_agent_handoff},
    {"pipe_list_shadow_tools", [](nlohmann::json& a) { return ToolText{pipe_list_shadow_tools(a)}; }},
    {"get_pipe_stats", [](nlohmann::json& a) { return ToolText{get_pipe_stats(a)}; }},
    {"pipe_audit_last", [](nlohmann::json& a) { return ToolText{pipe_audit_last(a)}; }},
    {"pipe_verify", [](nlohmann::json& a) { return pipe_verify(a); }, kVerify.start_failed},
    {"pipe_onboard", [](nlohmann::json& a) { return pipe_onboard(a); }, kOnboard.start_failed},
    {"pipe_install_aliases", [](nlohmann::json& a) { return pipe_install_aliases(a); },
     kInstall.start_failed},
    {"pipe_remove_aliases", [](nlohmann::json& a) { return pipe_remove_aliases(a); },
     kRemove.start_failed},
};

const ToolHandler* find_handler(std::string_view name) {
  for (const ToolHandler& handler : kHandlers)
    if (handler.name == name) return &handler;
  return nullptr;
}

}  // namespace

ToolText dispatch_mcp_tool_call(std::string_view name, nlohmann::json arguments) {
  const ToolHandler* handler = find_handler(name);
  if (handler == nullptr) return tool_error(fmt::format("Tool not found: {}\n", name));
  try {
    return handler->run(arguments);
  } catch (const std::bad_alloc&) {
    // What the call held is given back by now: its answer and the next request fit.
    return out_of_memory_text(name);
  }
}

ToolText out_of_memory_text(std::string_view name) {
  const ToolHandler* handler = find_handler(name);
  return tool_error(fmt::format(fmt::runtime(handler ? handler->failure : kToolFailure),
                                platform::kOutOfMemory));
}

}  // namespace ravlo::server
