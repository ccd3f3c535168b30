/*
 * Holds the one static table of tool definitions. Both the name lookup used for dispatch and the
 * JSON list sent for tools/list come from this table. input_schema turns each row's params into a
 * JSON Schema object. A row with fewer than four parameters leaves trailing slots with empty
 * names, and those slots are skipped. The compact list text is built on first use and kept for the
 * rest of the process.
 */
#include "server/tool_list.h"

#include "json/writer.h"
#include "server/file_tools.h"
#include "server/ledger_tools.h"
#include "server/listing_tools.h"
#include "server/pipe_tools.h"
#include "server/python_tools.h"

namespace ravlo::server {
namespace {

// A tool that only reads its arguments; one that cannot fail gives its text as it is.
template <auto Read>
ToolText reading(nlohmann::json& args) {
  // Read's plain string becomes the text with is_error left false, so a tool wrapped this way
  // never sets the error flag itself.
  return ToolText{Read(args)};
}

// Row order is the order of the tools/list array. Names must differ, because find_tool returns the
// first match. A params entry is name, type, description, default_json, required. default_json is
// JSON text, so a string default is written with quotes, as in R"("standard-distill")", and
// "false" is the JSON boolean. A row without .failure keeps kToolFailure.
constexpr ToolDef kTools[] = {
    {.name = "list_pipes",
     .run = reading<list_pipes>,
     .description = "Lists all available morvanes and their descriptions."},
    {.name = "pipe_run",
     .run = pipe_run,
     .description = "Executes a specific morvane on the provided input text.",
     .params = {{{"pipe_name", "string",
                  "The name of the pipe to run (e.g., 'standard-distill', 'semantic-refinery').",
                  "", true},
                 {"input_text", "string", "The raw text to be processed through the pipe.", "",
                  true}}}},
    {.name = "pipe_read_file",
     .run = pipe_read_file,
     .description =
         "Reads a local file safely and streams it directly through a morvane. Use this instead "
         "of native file readers to prevent context window flooding.",
     .params = {{{"path", "string", "Absolute or relative path to the file.", "", true},
                 {"pipe_name", "string",
                  "The name of the pipe to run (e.g., 'standard-distill', 'full-refinery').",
                  R"("standard-distill")"},
                 {"start_line", "integer", "1-indexed start line (inclusive)."},
                 {"end_line", "integer", "1-indexed end line (inclusive)."}}},
     .failure = kReadFileFailure},
    {.name = "pipe_analyze_file",
     .run = pipe_analyze_file,
     .description =
         "Analyzes a file's size and structure to recommend the optimal morvane, without "
         "flooding the context window. Call this BEFORE pipe_read_file when you are unsure which "
         "pipe to use.",
     .params = {{{"path", "string", "Absolute or relative path to the file.", "", true}}},
     .failure = kAnalyzeFileFailure},
    {.name = "get_pipe_stats",
     .run = reading<get_pipe_stats>,
     .description = "Returns the Context Balance Sheet (ROI) for the entire pipeline ecosystem.",
     .params = {{{"session_id", "string", "Optional session ID to filter stats to a specific run."},
                 {"last_hours", "number",
                  "Optional number of hours to look back (e.g. 1.0 for last hour, 24.0 for last "
                  "day)."}}}},
    {.name = "pipe_verify",
     .run = reading<pipe_verify>,
     .description = "Verifies the morvane + quillon installation health. Reports what is "
                    "working, what is missing, and how to fix it.",
     .failure = kVerify.start_failed},
    {.name = "pipe_audit_last",
     .run = reading<pipe_audit_last>,
     .description = "Returns the last recorded telemetry event(s) for manual auditing.",
     .params = {{{"limit", "integer", "The number of recent events to retrieve (default 1)."}}}},
    {.name = "pipe_onboard",
     .run = reading<pipe_onboard>,
     .description = "Initializes Morvane hooks and commands in the current project.",
     .params = {{{"environment", "string",
                  "The IDE/CLI environment (e.g., 'Cursor', 'VSCode', 'Gemini').", "", true},
                 {"target_dir", "string",
                  "Optional directory to onboard. Defaults to current directory."}}},
     .failure = kOnboard.start_failed},
    {.name = "pipe_agent_handoff",
     .run = pipe_agent_handoff,
     .description = "Distil Agent A's output before passing it to Agent B's context window. "
                    "ALWAYS call this at agent-to-agent handoff boundaries.",
     .params =
         {{{"output", "string", "The raw output from Agent A.", "", true},
           {"pipe_name", "string", "Optional explicit pipe name. Auto-routed if omitted.", R"("")"},
           {"from_agent", "string", "Label for the producing agent (e.g. 'researcher').", R"("")"},
           {"to_agent", "string", "Label for the consuming agent (e.g. 'writer').", R"("")"}}}},
    {.name = "pipe_run_dynamic",
     .run = pipe_run_dynamic,
     .description = "Executes an ad-hoc morvane defined as a JSON array of node objects. The "
                    "final node MUST end with a quilling node to guarantee context safety.",
     .params = {{{"nodes_json", "string", "JSON array of node objects.", "", true},
                 {"input_text", "string", "The raw text to process through the graph.", "", true},
                 {"allow_shell", "boolean",
                  "When True, shell utilities from allowlist are permitted. Default False.",
                  "false"}}}},
    {.name = "pipe_list_shadow_tools",
     .run = reading<pipe_list_shadow_tools>,
     .description = "Lists all available context-processing tools."},
    {.name = "pipe_install_aliases",
     .run = reading<pipe_install_aliases>,
     .description = "Installs the ravlo shell alias into the user's profile file(s).",
     .params = {{{"shells", "string",
                  "Optional space-separated list of shells to target (bash, zsh, pwsh).",
                  R"("")"}}},
     .failure = kInstall.start_failed},
    {.name = "pipe_remove_aliases",
     .run = reading<pipe_remove_aliases>,
     .description = "Removes the managed ravlo alias block from all known shell profile files.",
     .failure = kRemove.start_failed},
};

nlohmann::json input_schema(const ToolDef& tool) {
  nlohmann::json properties = nlohmann::json::object();
  nlohmann::json required = nlohmann::json::array();
  for (const ToolParam& p : tool.params) {
    // Parameters fill the four-slot array from the front; unused slots are default-constructed
    // with an empty name.
    if (p.name.empty()) continue;
    nlohmann::json schema = {{"type", p.type}, {"description", p.description}};
    // The default is parsed again on each build, and nlohmann's parse throws on text that is not
    // JSON, so every default_json in the table must be valid JSON.
    if (!p.default_json.empty()) schema["default"] = nlohmann::json::parse(p.default_json);
    // nlohmann objects keep their keys sorted, so properties come out alphabetically (end_line,
    // path, pipe_name, start_line for pipe_read_file), and a repeated name would overwrite the
    // earlier schema.
    properties[std::string(p.name)] = std::move(schema);
    if (p.required) required.push_back(p.name);
  }
  nlohmann::json out = {{"type", "object"}, {"properties", std::move(properties)}};
  // "required" is left out when nothing is required; for example, list_pipes gives
  // {"type":"object","properties":{}}, and pipe_read_file gets "required":["path"] in table order.
  if (!required.empty()) out["required"] = std::move(required);
  return out;
}

}  // namespace

// A linear scan over the thirteen rows with an exact, case-sensitive comparison. The pointer
// refers into the static table, so it stays valid for the whole program.
const ToolDef* find_tool(std::string_view name) {
  for (const ToolDef& tool : kTools)
    if (tool.name == name) return &tool;
  return nullptr;
}

// Builds a fresh array on every call; tool_list_text keeps the dumped form so it is not rebuilt.
nlohmann::json build_mcp_tool_list() {
  nlohmann::json tools = nlohmann::json::array();
  for (const ToolDef& t : kTools)
    tools.push_back(
        {{"name", t.name}, {"description", t.description}, {"inputSchema", input_schema(t)}});
  return tools;
}

const std::string& tool_list_text() {
  // A function-local static is initialized once even when several threads call this together. If
  // the build throws (for example, on a bad default_json), the static stays unset and the next
  // call tries again.
  static const std::string text = json::dump_compact(build_mcp_tool_list());
  return text;
}

}  // namespace ravlo::server
