#include "server/dispatch.h"

#include <fmt/format.h>

#include "server/file_tools.h"
#include "server/ledger_tools.h"
#include "server/listing_tools.h"
#include "server/pipe_tools.h"
#include "server/python_tools.h"

namespace ravlo::server {
namespace {

using Handler = std::string (*)(nlohmann::json& args);

struct ToolHandler {
  std::string_view name;
  Handler run;
};

constexpr ToolHandler kHandlers[] = {
    {"pipe_run", pipe_run},
    {"list_pipes", [](nlohmann::json& a) { return list_pipes(a); }},
    {"pipe_read_file", pipe_read_file},
    {"pipe_analyze_file", pipe_analyze_file},
    {"pipe_run_dynamic", pipe_run_dynamic},
    {"pipe_agent_handoff", pipe_agent_handoff},
    {"pipe_list_shadow_tools", [](nlohmann::json& a) { return pipe_list_shadow_tools(a); }},
    {"get_pipe_stats", [](nlohmann::json& a) { return get_pipe_stats(a); }},
    {"pipe_audit_last", [](nlohmann::json& a) { return pipe_audit_last(a); }},
    {"pipe_verify", [](nlohmann::json& a) { return pipe_verify(a); }},
    {"pipe_onboard", [](nlohmann::json& a) { return pipe_onboard(a); }},
    {"pipe_install_aliases", [](nlohmann::json& a) { return pipe_install_aliases(a); }},
    {"pipe_remove_aliases", [](nlohmann::json& a) { return pipe_remove_aliases(a); }},
};

}  // namespace

std::string dispatch_mcp_tool_call(std::string_view name, nlohmann::json arguments) {
  for (const ToolHandler& handler : kHandlers)
    if (handler.name == name) return handler.run(arguments);
  return fmt::format("Tool not found: {}\n", name);
}

}  // namespace ravlo::server
