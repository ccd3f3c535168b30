/*
 * Pins down the MCP tool list the server advertises: thirteen tools in a fixed order, each with
 * exactly name, description and inputSchema; the compact JSON a client receives for some of them;
 * which arguments are required or defaulted; and that the prebuilt tools/list answer equals a
 * response framed from scratch. build_mcp_tool_list is called repeatedly and must give equal
 * results each time, and find_tool must resolve the listed names and nothing else.
 */
#include <gtest/gtest.h>

#include "json/writer.h"
#include "mcp/framing.h"
#include "mcp/messages.h"
#include "server/requests.h"
#include "server/tool_list.h"

namespace ravlo::server {
namespace {

// When no entry has the name, a reference to a static null value is returned, which outlives the
// call, so the caller never holds a dangling reference.
const nlohmann::json& tool(const nlohmann::json& list, std::string_view name) {
  for (const nlohmann::json& t : list)
    if (t["name"] == name) return t;
  static const nlohmann::json none;
  return none;
}

TEST(ToolList, ThirteenInOrder) {
  const nlohmann::json list = build_mcp_tool_list();
  std::vector<std::string> names;
  for (const nlohmann::json& t : list) {
    names.push_back(t["name"]);
    EXPECT_EQ(t.size(), 3u) << t["name"];  // name, description, inputSchema and nothing else
    EXPECT_EQ(t["inputSchema"]["type"], "object");
  }
  EXPECT_EQ(names, (std::vector<std::string>{
                       "list_pipes", "pipe_run", "pipe_read_file", "pipe_analyze_file",
                       "get_pipe_stats", "pipe_verify", "pipe_audit_last", "pipe_onboard",
                       "pipe_agent_handoff", "pipe_run_dynamic", "pipe_list_shadow_tools",
                       "pipe_install_aliases", "pipe_remove_aliases"}));
  // A second build must equal the first, since the answer line is made from the list once and then
  // reused for every request.
  EXPECT_EQ(build_mcp_tool_list(), list);
  // Dispatch finds each by the name it is listed under, and nothing by any other.
  for (const std::string& name : names) {
    const ToolDef* found = find_tool(name);
    ASSERT_NE(found, nullptr) << name;
    EXPECT_EQ(found->name, name);
  }
  // Lookup is exact: an empty name, a different case, one character too many or one too few all
  // give nullptr.
  for (const char* other : {"", "PIPE_RUN", "pipe_runx", "pipe_ru"})
    EXPECT_EQ(find_tool(other), nullptr) << other;
}

TEST(ToolList, WrittenAsTheClientReadsThem) {
  const nlohmann::json list = build_mcp_tool_list();
  // Compact output lists keys alphabetically (description, inputSchema, name), nlohmann's default
  // object order, so these strings must match the server's text byte for byte.
  EXPECT_EQ(json::dump_compact(tool(list, "pipe_verify")),
            R"({"description":"Verifies the morvane + quillon installation health. Reports what is working, what is missing, and how to fix it.","inputSchema":{"properties":{},"type":"object"},"name":"pipe_verify"})");
  EXPECT_EQ(json::dump_compact(tool(list, "pipe_audit_last")),
            R"({"description":"Returns the last recorded telemetry event(s) for manual auditing.","inputSchema":{"properties":{"limit":{"description":"The number of recent events to retrieve (default 1).","type":"integer"}},"type":"object"},"name":"pipe_audit_last"})");
  // The required array keeps nodes_json before input_text as declared; only object keys are
  // sorted.
  EXPECT_EQ(json::dump_compact(tool(list, "pipe_run_dynamic")["inputSchema"]),
            R"({"properties":{"allow_shell":{"default":false,"description":"When True, shell utilities from allowlist are permitted. Default False.","type":"boolean"},"input_text":{"description":"The raw text to process through the graph.","type":"string"},"nodes_json":{"description":"JSON array of node objects.","type":"string"}},"required":["nodes_json","input_text"],"type":"object"})");
}

TEST(ToolList, RequiredAndDefaults) {
  const nlohmann::json list = build_mcp_tool_list();
  // A nullptr entry means the schema has no required key at all, not an empty array.
  const std::pair<const char*, const char*> required[] = {
      {"list_pipes", nullptr},
      {"pipe_run", R"(["pipe_name","input_text"])"},
      {"pipe_read_file", R"(["path"])"},
      {"pipe_analyze_file", R"(["path"])"},
      {"get_pipe_stats", nullptr},
      {"pipe_verify", nullptr},
      {"pipe_audit_last", nullptr},
      {"pipe_onboard", R"(["environment"])"},
      {"pipe_agent_handoff", R"(["output"])"},
      {"pipe_run_dynamic", R"(["nodes_json","input_text"])"},
      {"pipe_list_shadow_tools", nullptr},
      {"pipe_install_aliases", nullptr},
      {"pipe_remove_aliases", nullptr},
  };
  for (auto [name, want] : required) {
    const nlohmann::json& schema = tool(list, name)["inputSchema"];
    if (want == nullptr)
      EXPECT_FALSE(schema.contains("required")) << name;
    else
      EXPECT_EQ(json::dump_compact(schema["required"]), want) << name;
  }
  // The optional handoff strings default to "", while output, being required, carries no default.
  const nlohmann::json& handoff = tool(list, "pipe_agent_handoff")["inputSchema"]["properties"];
  for (const char* p : {"pipe_name", "from_agent", "to_agent"}) EXPECT_EQ(handoff[p]["default"], "");
  EXPECT_FALSE(handoff["output"].contains("default"));
  EXPECT_EQ(tool(list, "pipe_read_file")["inputSchema"]["properties"]["pipe_name"]["default"],
            "standard-distill");
  EXPECT_EQ(tool(list, "pipe_install_aliases")["inputSchema"]["properties"]["shells"]["default"], "");
  // A tool with no arguments still carries an empty properties object rather than none.
  EXPECT_EQ(tool(list, "list_pipes")["inputSchema"]["properties"], nlohmann::json::object());
}

// The answer laid around the text made once is the one the writer makes of the whole.
TEST(ToolList, AnswerLine) {
  // The ids cover a number, a string that needs escaping, null and an object whose keys are
  // written in another order, so each must be placed into the answer exactly as the full writer
  // would place it.
  for (const nlohmann::json& id : {nlohmann::json(7), nlohmann::json("x\"y"), nlohmann::json(nullptr),
                                   nlohmann::json({{"b", {1, 2}}, {"a", true}})})
    EXPECT_EQ(tools_list_line(id),
              mcp::frame_message(mcp::result_response(id, {{"tools", build_mcp_tool_list()}})));
}

}  // namespace
}  // namespace ravlo::server
