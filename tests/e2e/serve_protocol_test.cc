// `ravlo serve` as a client sees it on the wire: raw request lines in, whole response lines out
// (compact JSON, keys in byte order, one line each), the exit status and standard error.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "support/ledger_text.h"
#include "support/serve_box.h"

namespace ravlo::test {
namespace {

using nlohmann::json;

// Builds one schema property as compact JSON, with keys in byte order: default, description, type.
// default_value is raw JSON text, so a string default carries its quotes, as with
// R"("standard-distill")". An empty default_value writes no default at all, so an empty-string
// default is passed as R"("")".
std::string param(const std::string& name, const std::string& type, const std::string& description,
                  const std::string& default_value = "") {
  std::string text = "\"" + name + "\":{";
  if (!default_value.empty()) text += "\"default\":" + default_value + ",";
  return text + "\"description\":\"" + description + "\",\"type\":\"" + type + "\"}";
}

// Builds one definition with keys description, inputSchema and name, and within inputSchema the
// keys properties, required and type. params must come sorted by name, since the server writes
// object keys sorted, while required keeps the server's own order, e.g. "pipe_name","input_text"
// for pipe_run.
std::string tool(const std::string& name, const std::string& description,
                 const std::vector<std::string>& params = {}, const std::string& required = "") {
  std::string properties;
  // Joined by commas; with no params this gives "properties":{}, as the server writes for tools
  // without arguments.
  for (const std::string& p : params) properties += (properties.empty() ? "" : ",") + p;
  return "{\"description\":\"" + description + "\",\"inputSchema\":{\"properties\":{" + properties +
         "}," + (required.empty() ? "" : "\"required\":[" + required + "],") +
         "\"type\":\"object\"},\"name\":\"" + name + "\"}";
}

// The thirteen definitions, in their order, as the server writes them.
std::string tool_array() {
  // Shared word for word by pipe_read_file and pipe_analyze_file.
  const std::string path = param("path", "string", "Absolute or relative path to the file.");
  // Every description must match the server's text byte for byte, because the whole tools/list
  // line is compared.
  const std::vector<std::string> tools = {
      tool("list_pipes", "Lists all available morvanes and their descriptions."),
      tool("pipe_run", "Executes a specific morvane on the provided input text.",
           {param("input_text", "string", "The raw text to be processed through the pipe."),
            param("pipe_name", "string",
                  "The name of the pipe to run (e.g., 'standard-distill', 'semantic-refinery').")},
           R"("pipe_name","input_text")"),
      tool("pipe_read_file",
           "Reads a local file safely and streams it directly through a morvane. Use this instead "
           "of native file readers to prevent context window flooding.",
           {param("end_line", "integer", "1-indexed end line (inclusive)."), path,
            param("pipe_name", "string",
                  "The name of the pipe to run (e.g., 'standard-distill', 'full-refinery').",
                  R"("standard-distill")"),
            param("start_line", "integer", "1-indexed start line (inclusive).")},
           R"("path")"),
      tool("pipe_analyze_file",
           "Analyzes a file's size and structure to recommend the optimal morvane, without "
           "flooding the context window. Call this BEFORE pipe_read_file when you are unsure which "
           "pipe to use.",
           {path}, R"("path")"),
      tool("get_pipe_stats",
           "Returns the Context Balance Sheet (ROI) for the entire pipeline ecosystem.",
           {param("last_hours", "number",
                  "Optional number of hours to look back (e.g. 1.0 for last hour, 24.0 for last "
                  "day)."),
            param("session_id", "string", "Optional session ID to filter stats to a specific run.")}),
      tool("pipe_verify",
           "Verifies the morvane + quillon installation health. Reports what is working, what is "
           "missing, and how to fix it."),
      tool("pipe_audit_last", "Returns the last recorded telemetry event(s) for manual auditing.",
           {param("limit", "integer", "The number of recent events to retrieve (default 1).")}),
      tool("pipe_onboard", "Initializes Morvane hooks and commands in the current project.",
           {param("environment", "string",
                  "The IDE/CLI environment (e.g., 'Cursor', 'VSCode', 'Gemini')."),
            param("target_dir", "string",
                  "Optional directory to onboard. Defaults to current directory.")},
           R"("environment")"),
      tool("pipe_agent_handoff",
           "Distil Agent A's output before passing it to Agent B's context window. ALWAYS call "
           "this at agent-to-agent handoff boundaries.",
           {param("from_agent", "string", "Label for the producing agent (e.g. 'researcher').",
                  R"("")"),
            param("output", "string", "The raw output from Agent A."),
            param("pipe_name", "string", "Optional explicit pipe name. Auto-routed if omitted.",
                  R"("")"),
            param("to_agent", "string", "Label for the consuming agent (e.g. 'writer').", R"("")")},
           R"("output")"),
      tool("pipe_run_dynamic",
           "Executes an ad-hoc morvane defined as a JSON array of node objects. The final node "
           "MUST end with a quilling node to guarantee context safety.",
           {param("allow_shell", "boolean",
                  "When True, shell utilities from allowlist are permitted. Default False.",
                  "false"),
            param("input_text", "string", "The raw text to process through the graph."),
            param("nodes_json", "string", "JSON array of node objects.")},
           R"("nodes_json","input_text")"),
      tool("pipe_list_shadow_tools", "Lists all available context-processing tools."),
      tool("pipe_install_aliases", "Installs the ravlo shell alias into the user's profile file(s).",
           {param("shells", "string",
                  "Optional space-separated list of shells to target (bash, zsh, pwsh).",
                  R"("")")}),
      tool("pipe_remove_aliases",
           "Removes the managed ravlo alias block from all known shell profile files."),
  };
  std::string array;
  // "[" opens before the first entry and each later entry is preceded by a comma.
  for (const std::string& t : tools) array += (array.empty() ? "[" : ",") + t;
  return array + "]";
}

// id is raw JSON text: "2" gives "id":2, and "null" gives "id":null.
std::string tools_list_line(const std::string& id) {
  return "{\"id\":" + id + ",\"jsonrpc\":\"2.0\",\"result\":{\"tools\":" + tool_array() + "}}";
}

std::string parse_error(const std::string& detail) {
  return R"({"error":{"code":-32700,"message":"Parse error: )" + detail +
         R"("},"id":null,"jsonrpc":"2.0"})";
}

// The same code, -32601, answers unknown methods and unknown prompt names. message goes in
// unescaped, so callers pass it already JSON-escaped; as the escapes row shows, NUL, quote,
// backslash and newline come back escaped while é and U+2028 come back as raw characters.
std::string not_found(const std::string& id, const std::string& message) {
  return R"({"error":{"code":-32601,"message":")" + message + R"("},"id":)" + id +
         R"(,"jsonrpc":"2.0"})";
}

// Fixed at id 1, which every initialize row uses; the protocol version in the answer is the
// server's own, not the one the client asked for.
const std::string kInitializeResult =
    R"({"id":1,"jsonrpc":"2.0","result":{"capabilities":{"prompts":{"listChanged":false},)"
    R"("tools":{"listChanged":false}},"protocolVersion":"2024-11-05",)"
    R"("serverInfo":{"name":"ravlo-core-mcp","version":"0.1.0"}}})";

// id is raw JSON text, as for tools_list_line, so string and object ids are passed already encoded
// and with their keys sorted.
std::string prompt_list(const std::string& id) {
  return R"({"id":)" + id +
         R"(,"jsonrpc":"2.0","result":{"prompts":[{"description":"Returns a dashboard overview )"
         R"(of the current morvane configuration.","name":"pipe_dashboard"}]}})";
}

// up runs tr to upper-case its input; plain has no nodes and no description, which the dashboard
// shows as "No description".
const std::string kPipes = R"({"pipes": [
  {"name": "up", "description": "Upper-cases", "nodes": [{"cmd": "tr", "args": ["a-z", "A-Z"]}]},
  {"name": "plain", "nodes": []}
]})";

// One serve run per row: its whole standard input and the whole output expected, without the final
// line break.
struct Row {
  const char* name;
  std::string input;   // whole standard input
  std::string output;  // whole standard output
};

TEST(ServeProtocol, AnswersEachLineAsTheMethodTableSays) {
  // A tools/call naming a pipe rather than a tool; the unknown-tools row expects it refused as
  // "Tool not found: up".
  const std::string call_up = R"({"jsonrpc":"2.0","id":4,"method":"tools/call",)"
                              R"("params":{"name":"up","arguments":{}}})";
  // An empty output means no line at all: requests without id, notifications and JSON that is not
  // a request object draw no reply, even when the method is unknown or the call would fail. The
  // deep-nesting row fails at column 128 of its 100000 brackets, so the parser stops at a depth
  // limit rather than reading the whole line; the repeated-id row shows that the last id wins.
  const Row rows[] = {
      // Lines that are not one JSON value.
      {"empty line", "\n", parse_error("EOF while parsing a value at line 1 column 0")},
      {"blanks", "   \n", parse_error("EOF while parsing a value at line 1 column 3")},
      {"tab", "\t\n", parse_error("EOF while parsing a value at line 1 column 1")},
      {"CR LF alone", "\r\n", parse_error("EOF while parsing a value at line 1 column 0")},
      {"unclosed", "{\"id\":1\n", parse_error("EOF while parsing an object at line 1 column 7")},
      {"bare word", "nope\n", parse_error("expected ident at line 1 column 2")},
      {"two values", "1 2\n", parse_error("trailing characters at line 1 column 3")},
      {"trailing comma", "{\"id\":1,}\n", parse_error("trailing comma at line 1 column 9")},
      {"deep nesting", std::string(100000, '[') + "\n",
       parse_error("recursion limit exceeded at line 1 column 128")},
      {"number out of range", R"({"id":1e400,"method":"prompts/list"})"
                              "\n",
       parse_error("number out of range at line 1 column 11")},
      // JSON that is not a request object: no id, no method.
      {"array", "[1,2]\n", ""},
      {"number", "42\n", ""},
      {"string", "\"tools/list\"\n", ""},
      {"null", "null\n", ""},
      // The method table, with and without id.
      {"initialize", R"({"jsonrpc":"2.0","id":1,"method":"initialize","params":)"
                     R"({"protocolVersion":"2025-06-18","capabilities":{},"clientInfo":{}}})"
                     "\n",
       kInitializeResult},
      {"initialize without params", R"({"jsonrpc":"2.0","id":1,"method":"initialize"})"
                                    "\n",
       kInitializeResult},
      {"initialize without id", R"({"jsonrpc":"2.0","method":"initialize","params":{}})"
                                "\n",
       ""},
      {"tools/list", R"({"jsonrpc":"2.0","id":2,"method":"tools/list"})"
                     "\n",
       tools_list_line("2")},
      {"tools/list id null", R"({"jsonrpc":"2.0","id":null,"method":"tools/list"})"
                             "\n",
       tools_list_line("null")},
      {"tools/list without id", R"({"jsonrpc":"2.0","method":"tools/list"})"
                                "\n",
       ""},
      {"tools/call", R"({"jsonrpc":"2.0","id":3,"method":"tools/call","params":)"
                     R"({"name":"pipe_run","arguments":{"pipe_name":"up","input_text":"hi"}}})"
                     "\n",
       tool_result(3, "HI")},
      {"tools/call without id", R"({"jsonrpc":"2.0","method":"tools/call","params":)"
                                R"({"name":"pipe_run","arguments":{"pipe_name":"up"}}})"
                                "\n",
       ""},
      {"prompts/list", R"({"jsonrpc":"2.0","id":5,"method":"prompts/list"})"
                       "\n",
       prompt_list("5")},
      {"prompts/list without id", R"({"jsonrpc":"2.0","method":"prompts/list"})"
                                  "\n",
       ""},
      {"prompts/get without id", R"({"jsonrpc":"2.0","method":"prompts/get","params":)"
                                 R"({"name":"pipe_dashboard"}})"
                                 "\n",
       ""},
      {"initialized with id", R"({"jsonrpc":"2.0","id":7,"method":"notifications/initialized"})"
                              "\n",
       ""},
      {"initialized", R"({"jsonrpc":"2.0","method":"notifications/initialized"})"
                      "\n",
       ""},
      {"no method", R"({"jsonrpc":"2.0","id":7})"
                    "\n",
       ""},
      {"method a number", R"({"jsonrpc":"2.0","id":7,"method":5})"
                          "\n",
       ""},
      {"method null", R"({"jsonrpc":"2.0","id":7,"method":null})"
                      "\n",
       ""},
      {"unknown", R"({"jsonrpc":"2.0","id":7,"method":"ping"})"
                  "\n",
       not_found("7", "Method not found: ping")},
      {"unknown without id", R"({"jsonrpc":"2.0","method":"ping"})"
                             "\n",
       ""},
      {"letter case", R"({"jsonrpc":"2.0","id":7,"method":"Tools/list"})"
                      "\n",
       not_found("7", "Method not found: Tools/list")},
      {"trailing blank in method", R"({"jsonrpc":"2.0","id":7,"method":"tools/list "})"
                                   "\n",
       not_found("7", "Method not found: tools/list ")},
      // Ids of every kind come back unchanged; no jsonrpc member is needed.
      {"no jsonrpc", R"({"id":5,"method":"prompts/list"})"
                     "\n",
       prompt_list("5")},
      {"string id", R"({"id":"a\"b","method":"prompts/list"})"
                    "\n",
       prompt_list(R"("a\"b")")},
      {"object id", R"({"id":{"z":1,"a":[true]},"method":"prompts/list"})"
                    "\n",
       prompt_list(R"({"a":[true],"z":1})")},
      {"negative and fraction ids", R"({"id":-3,"method":"prompts/list"})"
                                    "\n"
                                    R"({"id":1.5,"method":"prompts/list"})"
                                    "\n",
       prompt_list("-3") + "\n" + prompt_list("1.5")},
      {"large id", R"({"id":18446744073709551615,"method":"prompts/list"})"
                   "\n",
       prompt_list("18446744073709551615")},
      {"raw tab in a string", "{\"id\":1,\"method\":\"a\tb\"}\n",
       parse_error(R"(control character (\\u0000-\\u001F) found while parsing a string at line 1 )"
                   "column 20")},
      {"escapes come back escaped", R"({"id":7,"method":"a\u0000\"\\\n\u00e9\u2028"})"
                                    "\n",
       not_found("7", "Method not found: a\\u0000\\\"\\\\\\n\u00e9\u2028")},
      {"repeated id", R"({"id":1,"method":"prompts/list","id":2})"
                      "\n",
       prompt_list("2")},
      // Params of the wrong kind.
      {"initialize params a number", R"({"id":1,"method":"initialize","params":5})"
                                     "\n",
       kInitializeResult},
      {"initialize members of the wrong kind",
       R"({"id":1,"method":"initialize","params":{"workspaceFolders":{"uri":"file:///"},)"
       R"("rootUri":[],"rootPath":{}}})"
       "\n",
       kInitializeResult},
      {"tools/call params a string", R"({"id":3,"method":"tools/call","params":"pipe_run"})"
                                     "\n",
       tool_error_result(3, "Tool not found: \n")},
      {"prompts/get params an array", R"({"id":6,"method":"prompts/get","params":["pipe_dashboard"]})"
                                      "\n",
       not_found("6", "Prompt not found: ")},
      // tools/call arguments and names.
      {"no arguments", R"({"id":3,"method":"tools/call","params":{"name":"pipe_run"}})"
                       "\n",
       tool_error_result(3, "Error: Pipe '' not found.\n")},
      {"null arguments", R"({"id":3,"method":"tools/call","params":)"
                         R"({"name":"pipe_run","arguments":null}})"
                         "\n",
       tool_error_result(3, "Error: Pipe '' not found.\n")},
      {"array arguments", R"({"id":3,"method":"tools/call","params":)"
                          R"({"name":"pipe_run","arguments":["up","hi"]}})"
                          "\n",
       tool_error_result(3, "Error: Pipe '' not found.\n")},
      {"no params", R"({"id":3,"method":"tools/call"})"
                    "\n",
       tool_error_result(3, "Tool not found: \n")},
      {"name a number", R"({"id":3,"method":"tools/call","params":{"name":5}})"
                        "\n",
       tool_error_result(3, "Tool not found: \n")},
      {"unknown tools", R"({"id":3,"method":"tools/call","params":{"name":"pipe_runx"}})"
                        "\n" +
                            call_up + "\n" +
                            R"({"id":5,"method":"tools/call","params":{"name":"PIPE_RUN"}})"
                            "\n",
       tool_error_result(3, "Tool not found: pipe_runx\n") + "\n" + tool_error_result(4, "Tool not found: up\n") +
           "\n" + tool_error_result(5, "Tool not found: PIPE_RUN\n")},
      // prompts/get with another name.
      {"other prompt", R"({"id":6,"method":"prompts/get","params":{"name":"other"}})"
                       "\n",
       not_found("6", "Prompt not found: other")},
      {"prompt without params", R"({"id":6,"method":"prompts/get"})"
                                "\n",
       not_found("6", "Prompt not found: ")},
      {"prompt name a number", R"({"id":6,"method":"prompts/get","params":{"name":1}})"
                               "\n",
       not_found("6", "Prompt not found: ")},
      // Line ends.
      {"CR LF", "{\"id\":5,\"method\":\"prompts/list\"}\r\n", prompt_list("5")},
      {"white space around", " \t{\"id\":5,\"method\":\"prompts/list\"} \r\n", prompt_list("5")},
      {"last line without break", "{\"id\":5,\"method\":\"prompts/list\"}", prompt_list("5")},
      {"answers in order", "\n{\"id\":1,\"method\":\"x\"}\n{\"id\":2,\"method\":\"prompts/list\"}",
       parse_error("EOF while parsing a value at line 1 column 0") + "\n" +
           not_found("1", "Method not found: x") + "\n" + prompt_list("2")},
      {"no input", "", ""},
  };
  // One box and one pipe configuration serve every row, and each row is a separate serve_lines
  // run.
  ServeBox box;
  box.pipes(kPipes);
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    RunResult r = box.serve_lines(row.input);
    EXPECT_EQ(r.status, 0);
    // Parse errors and unknown methods are answered on standard output; none of them writes to
    // standard error.
    EXPECT_EQ(r.err, "");
    // Rows with several answers join them with "\n"; the final break is added here, and only when
    // an answer is expected.
    EXPECT_EQ(r.out, row.output.empty() ? "" : row.output + "\n");
  }
  // The one tools/call that ran recorded one event; the one without id ran nothing.
  std::string ledger = box.ledger();
  // Each event is one line, so counting line breaks counts events; the refused calls of the later
  // rows must add none.
  EXPECT_EQ(std::count(ledger.begin(), ledger.end(), '\n'), 1) << ledger;
}

TEST(ServeProtocol, DashboardHoldsThePipeListAndTheWholeLedger) {
  ServeBox box;
  box.pipes(kPipes);
  // Two events: session a with 1000 characters in and 400 out, and session b with 100 in and 300
  // out, at 10 and 30 ms.
  write_text(box.ledger_path(),
             R"({"type":"tool_call","session_id":"a","original_chars":1000,"final_chars":400,)"
             R"("latency_ms":10.0})"
             "\n"
             R"({"type":"tool_call","session_id":"b","original_chars":100,"final_chars":300,)"
             R"("latency_ms":30.0})"
             "\n");
  // Both events count even though the request names session a: the sheet shows Saved 400, which is
  // 1100 characters in less 700 out, with 2 calls and 20.00, the mean of 10 and 30 ms.
  const std::string dashboard =
      "# dYZr Morvane Dashboard\nYou are currently connected to the Morvane Orchestrator.\n\n"
      "## Active Pipes\nAvailable Morvanes:\n- up: Upper-cases\n- plain: No description\n\n"
      "## Current ROI (Balance Sheet)\n" +
      tool_balance_sheet("200", "600", "Saved:** 400", "2", "20.00") +
      "\n\n## Instructions\nTo protect your context window, always consider streaming large tool "
      "outputs through the optimal pipe.\n";
  // Built as nlohmann JSON, whose default object keeps its keys sorted, the same byte order the
  // server writes.
  const json result = {
      {"description", "Returns a dashboard overview of the current morvane configuration."},
      {"messages", json::array({{{"content", {{"text", dashboard}, {"type", "text"}}},
                                 {"role", "user"}}})}};
  RunResult r = box.serve_lines(
      R"({"jsonrpc":"2.0","id":9,"method":"prompts/get","params":{"name":"pipe_dashboard",)"
      R"("arguments":{"session_id":"a"}}})"
      "\n");
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, result_line(9, result) + "\n");

  // Without configuration or ledger.
  ServeBox empty;
  RunResult bare = empty.serve_lines(R"({"id":1,"method":"prompts/get","params":{"name":)"
                                     R"("pipe_dashboard"}})"
                                     "\n");
  // Unlike the configured case, the pipe section ends with one more blank line, and an empty
  // ledger makes the sheet read Added 0.
  const std::string bare_text =
      "# dYZr Morvane Dashboard\nYou are currently connected to the Morvane Orchestrator.\n\n"
      "## Active Pipes\nNo pipes configured.\n\n\n## Current ROI (Balance Sheet)\n" +
      tool_balance_sheet("0", "0", "Added:** 0", "0", "0.00") +
      "\n\n## Instructions\nTo protect your context window, always consider streaming large tool "
      "outputs through the optimal pipe.\n";
  // The description is reused from the first answer because it depends on neither the pipes nor
  // the ledger.
  EXPECT_EQ(bare.out, result_line(1, {{"description", result["description"]},
                                      {"messages", json::array({{{"content",
                                                                  {{"text", bare_text},
                                                                   {"type", "text"}}},
                                                                 {"role", "user"}}})}}) +
                          "\n");
}

// A line that is not UTF-8 is one that is not JSON: answered with the parse error, and the
// requests after it are served.
TEST(ServeProtocol, InvalidUtf8IsAParseErrorAndTheNextRequestIsServed) {
  ServeBox box;
  const std::string unreadable = parse_error("stream did not contain valid UTF-8") + "\n";
  // The bytes \xff and \xfe never occur in UTF-8, so the middle line is unreadable while the lines
  // around it are good.
  RunResult r = box.serve_lines("{\"id\":1,\"method\":\"prompts/list\"}\n\xff\xfe\n"
                                "{\"id\":2,\"method\":\"prompts/list\"}\n");
  EXPECT_EQ(r.status, 0);
  // The bad line is answered in its place, between the two prompt lists.
  EXPECT_EQ(r.out, prompt_list("1") + "\n" + unreadable + prompt_list("2") + "\n");
  EXPECT_EQ(r.err, "");

  // Inside a string of an otherwise good request, and in a last line without a break.
  for (const std::string& input : {std::string("{\"id\":1,\"method\":\"prom\xc3pts/list\"}\n"),
                                  std::string("{\"id\":1,\"method\":\"prompts/list\"}\xed\xa0\x80")}) {
    RunResult bad = box.serve_lines(input);
    EXPECT_EQ(bad.status, 0);
    // Neither input is answered as prompts/list: the whole line draws the parse error.
    EXPECT_EQ(bad.out, unreadable);
    EXPECT_EQ(bad.err, "");
  }
}

// Unlike a bad line, an input that cannot be read at all stops the server.
TEST(ServeProtocol, InputThatCannotBeReadEndsTheServerWithTheSystemsText) {
  ServeBox box;
  // The box folder itself, opened as a directory, becomes the server's standard input, so the
  // first read fails with the system's "Is a directory" error.
  int folder = ::open(box.path(".").c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  int out = ::open(box.path("out").c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
  int err = ::open(box.path("err").c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
  ASSERT_GE(folder, 0);
  pid_t pid = start_process(box.serve(), folder, out, err);
  ::close(folder);
  ::close(out);
  ::close(err);
  // Checked only after the descriptors are closed, so a failed start does not leave them open.
  ASSERT_GT(pid, 0);
  // Status 1, where every readable input ends in 0, and nothing on standard output.
  EXPECT_EQ(wait_status(pid), 1);
  EXPECT_EQ(read_all(box.path("out")), "");
  // The system's error text follows a fixed prefix and ends with a line break.
  EXPECT_EQ(read_all(box.path("err")), "ravlo: serve error: Is a directory\n");
}

TEST(ServeProtocol, LongLinesAreGatheredWhole) {
  ServeBox box;
  box.pipes(kPipes);
  // Two- and three-byte characters fall across the reader's buffer boundaries.
  std::string text, upper;
  // Each round adds 6 bytes, one, two and three for its characters, which makes 120000 bytes in
  // all.
  for (int i = 0; i < 20000; ++i) {
    text += "x\u00e9\u20ac";
    // tr maps only the bytes a to z, so é and € pass through unchanged and only x becomes X.
    upper += "X\u00e9\u20ac";
  }
  RunResult r = box.serve_lines(tool_call(1, "pipe_run", {{"pipe_name", "up"}, {"input_text", text}}) +
                                "\n" + rpc(2, "prompts/list") + "\n");
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.err, "");
  // The reply holds the whole text upper-cased, and the next request is still answered after it.
  EXPECT_EQ(r.out, tool_result(1, upper) + "\n" + prompt_list("2") + "\n");
}

// Answers that cannot be written are dropped, while the requests behind them still run.
TEST(ServeProtocol, ClosedOutputDoesNotStopTheServer) {
  ServeBox box;
  box.pipes(kPipes);
  ServeSession server(box.serve());
  // One answer is read before output is closed, so the server is known to be running.
  EXPECT_EQ(server.request(rpc(1, "prompts/list")), prompt_list("1"));
  server.close_output();
  std::string runs;
  // Three runs of up with ids 2 to 4, then a tools/list; none of their answers can be delivered.
  for (int id = 2; id <= 4; ++id)
    runs += tool_call(id, "pipe_run", {{"pipe_name", "up"}, {"input_text", "abc"}}) + "\n";
  // send still succeeds because the server keeps reading its input after its output is gone.
  EXPECT_TRUE(server.send(runs + rpc(5, "tools/list") + "\n"));
  EXPECT_EQ(server.finish(), 0);
  // A failed write is not reported on standard error.
  EXPECT_EQ(server.err(), "");
  std::string ledger = box.ledger();
  // Three events, one per run of up: each pipe ran even though its answer could not be written,
  // and tools/list records nothing.
  EXPECT_EQ(std::count(ledger.begin(), ledger.end(), '\n'), 3) << ledger;
}

}  // namespace
}  // namespace ravlo::test
