#include "server/tool_list.h"

#include <string_view>

#include "json/writer.h"

namespace ravlo::server {
namespace {

struct ToolDef {
  std::string_view name;
  std::string_view description;
};

constexpr ToolDef kTools[] = {
    {"list_pipes", "Lists all available morvanes and their descriptions."},
    {"pipe_run", "Executes a specific morvane on the provided input text."},
    {"pipe_read_file",
     "Reads a local file safely and streams it directly through a morvane. Use this instead of "
     "native file readers to prevent context window flooding."},
    {"pipe_analyze_file",
     "Analyzes a file's size and structure to recommend the optimal morvane, without flooding the "
     "context window. Call this BEFORE pipe_read_file when you are unsure which pipe to use."},
    {"get_pipe_stats", "Returns the Context Balance Sheet (ROI) for the entire pipeline ecosystem."},
    {"pipe_verify",
     "Verifies the morvane + quillon installation health. Reports what is working, what is "
     "missing, and how to fix it."},
    {"pipe_audit_last", "Returns the last recorded telemetry event(s) for manual auditing."},
    {"pipe_onboard", "Initializes Morvane hooks and commands in the current project."},
    {"pipe_agent_handoff",
     "Distil Agent A's output before passing it to Agent B's context window. ALWAYS call this at "
     "agent-to-agent handoff boundaries."},
    {"pipe_run_dynamic",
     "Executes an ad-hoc morvane defined as a JSON array of node objects. The final node MUST end "
     "with a quilling node to guarantee context safety."},
    {"pipe_list_shadow_tools", "Lists all available context-processing tools."},
    {"pipe_install_aliases", "Installs the ravlo shell alias into the user's profile file(s)."},
    {"pipe_remove_aliases",
     "Removes the managed ravlo alias block from all known shell profile files."},
};

struct ParamDef {
  std::string_view tool;
  std::string_view name;
  std::string_view type;
  std::string_view description;
  std::string_view default_json;  // the default as JSON text; empty for none
  bool required;
};

// In `required` order within each tool.
constexpr ParamDef kParams[] = {
    {"pipe_run", "pipe_name", "string",
     "The name of the pipe to run (e.g., 'standard-distill', 'semantic-refinery').", "", true},
    {"pipe_run", "input_text", "string", "The raw text to be processed through the pipe.", "",
     true},
    {"pipe_read_file", "path", "string", "Absolute or relative path to the file.", "", true},
    {"pipe_read_file", "pipe_name", "string",
     "The name of the pipe to run (e.g., 'standard-distill', 'full-refinery').",
     R"("standard-distill")", false},
    {"pipe_read_file", "start_line", "integer", "1-indexed start line (inclusive).", "", false},
    {"pipe_read_file", "end_line", "integer", "1-indexed end line (inclusive).", "", false},
    {"pipe_analyze_file", "path", "string", "Absolute or relative path to the file.", "", true},
    {"get_pipe_stats", "session_id", "string",
     "Optional session ID to filter stats to a specific run.", "", false},
    {"get_pipe_stats", "last_hours", "number",
     "Optional number of hours to look back (e.g. 1.0 for last hour, 24.0 for last day).", "",
     false},
    {"pipe_audit_last", "limit", "integer",
     "The number of recent events to retrieve (default 1).", "", false},
    {"pipe_onboard", "environment", "string",
     "The IDE/CLI environment (e.g., 'Cursor', 'VSCode', 'Gemini').", "", true},
    {"pipe_onboard", "target_dir", "string",
     "Optional directory to onboard. Defaults to current directory.", "", false},
    {"pipe_agent_handoff", "output", "string", "The raw output from Agent A.", "", true},
    {"pipe_agent_handoff", "pipe_name", "string",
     "Optional explicit pipe name. Auto-routed if omitted.", R"("")", false},
    {"pipe_agent_handoff", "from_agent", "string",
     "Label for the producing agent (e.g. 'researcher').", R"("")", false},
    {"pipe_agent_handoff", "to_agent", "string", "Label for the consuming agent (e.g. 'writer').",
     R"("")", false},
    {"pipe_run_dynamic", "nodes_json", "string", "JSON array of node objects.", "", true},
    {"pipe_run_dynamic", "input_text", "string", "The raw text to process through the graph.", "",
     true},
    {"pipe_run_dynamic", "allow_shell", "boolean",
     "When True, shell utilities from allowlist are permitted. Default False.", "false", false},
    {"pipe_install_aliases", "shells", "string",
     "Optional space-separated list of shells to target (bash, zsh, pwsh).", R"("")", false},
};

nlohmann::json input_schema(std::string_view tool) {
  nlohmann::json properties = nlohmann::json::object();
  nlohmann::json required = nlohmann::json::array();
  for (const ParamDef& p : kParams) {
    if (p.tool != tool) continue;
    nlohmann::json schema = {{"type", p.type}, {"description", p.description}};
    if (!p.default_json.empty()) schema["default"] = nlohmann::json::parse(p.default_json);
    properties[std::string(p.name)] = std::move(schema);
    if (p.required) required.push_back(p.name);
  }
  nlohmann::json out = {{"type", "object"}, {"properties", std::move(properties)}};
  if (!required.empty()) out["required"] = std::move(required);
  return out;
}

}  // namespace

nlohmann::json build_mcp_tool_list() {
  nlohmann::json tools = nlohmann::json::array();
  for (const ToolDef& t : kTools)
    tools.push_back({{"name", t.name}, {"description", t.description}, {"inputSchema", input_schema(t.name)}});
  return tools;
}

const std::string& tool_list_text() {
  static const std::string text = json::dump_compact(build_mcp_tool_list());
  return text;
}

}  // namespace ravlo::server
