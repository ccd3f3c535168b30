// The server's tools through the binary: every text they answer with, the events they record,
// and the configuration read afresh on each call.
#include <fmt/chrono.h>
#include <fmt/format.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <regex>
#include <sstream>

#include "support/fake_mcp.h"
#include "support/ledger_text.h"
#include "support/serve_box.h"

namespace ravlo::test {
namespace {

using nlohmann::json;

// Each pipe gives one outcome: up changes the text, standard-distill passes it through, fails
// exits with status 1, slow outlives its 0.3 s limit, lost names a next node that does not exist.
const std::string kPipes = R"({"pipes": [
  {"name": "up", "description": "Upper", "nodes": [{"cmd": "tr", "args": ["a-z", "A-Z"]}]},
  {"name": "standard-distill", "nodes": [{"cmd": "cat"}]},
  {"name": "fails", "nodes": [{"cmd": "false"}]},
  {"name": "slow", "nodes": [{"cmd": "sleep", "args": ["5"], "timeout": 0.3}]},
  {"name": "lost", "nodes": [{"cmd": "cat", "next": "nowhere"}]}
]})";

// One JSON value per ledger line; a line that is not JSON makes json::parse throw and fails the
// test, and an empty ledger gives no events.
std::vector<json> ledger_events(const ServeBox& box) {
  std::vector<json> events;
  std::istringstream lines(box.ledger());
  for (std::string line; std::getline(lines, line);) events.push_back(json::parse(line));
  return events;
}

// Expected lines go through masked_ledger_line, so both sides of a ledger comparison are masked
// the same way.
std::string masked_ledger(const ServeBox& box) { return mask_ledger_times(box.ledger()); }

// Expected event for a tool called through the server: the tool name is the pipe, ":mcp:" and the
// tool, e.g. "up:mcp:pipe_run". in and out are the input and answer sizes, e.g. 1 and 34 for "x"
// turned into "Error in node false: exit status 1".
LedgerEvent mcp_event(const std::string& session, const std::string& pipe, const std::string& tool,
                      std::uint64_t in, std::uint64_t out) {
  return {session, pipe + ":mcp:" + tool, in, out, "Generic CLI", pipe};
}

// Third field of a ToolCase, so that a case reads as expecting an error result.
constexpr bool kError = true;

// One call's arguments and the exact text and error flag its answer must have.
struct ToolCase {
  json arguments;
  std::string text;
  bool is_error = false;  // the result carries "isError": true
};

// One server, one call per case, in order.
void expect_texts(ServeSession& server, const std::string& tool, const std::vector<ToolCase>& cases) {
  // All cases share one server and run in list order, so the ledger events they leave follow the
  // same order; the trace names the tool and arguments of any case that fails.
  for (const ToolCase& c : cases) {
    SCOPED_TRACE(tool + " " + c.arguments.dump());
    ToolAnswer answer = answer_tool(server, tool, c.arguments);
    EXPECT_EQ(answer.text, c.text);
    EXPECT_EQ(answer.is_error, c.is_error);
  }
}

// Wall-clock nanoseconds since the epoch, the scale of the first 16 hex digits of a session id.
std::uint64_t now_ns() {
  return static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::nanoseconds>(
                                        std::chrono::system_clock::now().time_since_epoch())
                                        .count());
}

TEST(ServeTools, PipeRunAnswersWithThePipesTextAndRecordsOneEventPerRun) {
  ServeBox box;
  // A server whose tool answers with a result it marks as its error.
  json config = json::parse(kPipes);
  // The fake MCP server answers every tool call with a result whose isError is true; its text must
  // come back inside the MCP Error banner, naming the tool and the server.
  config["servers"]["refuses"]["command"] = fake_mcp_command(on_tool_call(
      {{{"result",
         {{"content", {{{"type", "text"}, {"text", "MCP error -32602: a is no number"}}}},
          {"isError", true}}}}}));
  config["pipes"].push_back(
      {{"name", "refused"},
       {"nodes", {{{"type", "mcp"}, {"server", "refuses"}, {"tool", "sum"}}}}});
  box.pipes(config.dump());
  // Also the final size of the "lost" event below: an error text counts as the run's output.
  const std::string unknown_id =
      "--- [Morvane: Error] ---\nUnknown node id 'nowhere' in pipe 'lost'.";
  const std::string refused =
      "--- [Morvane: MCP Error] ---\nMCP tool 'sum' on server 'refuses' reported an error: MCP "
      "error -32602: a is no number";
  // before and after bracket the server's whole life, so the start time held in its session id
  // must lie between them.
  std::uint64_t before = now_ns();
  ServeSession server(box.serve());
  // A missing pipe_name and a number both give "Pipe ''", so a name that is not text counts as
  // empty; "UP" shows that names are matched with case.
  expect_texts(
      server, "pipe_run",
      {
          {{{"pipe_name", "up"}, {"input_text", "hello"}}, "HELLO"},
          {{{"pipe_name", "fails"}, {"input_text", "x"}},
           "Error in node false: exit status 1",
           kError},
          {{{"pipe_name", "slow"}, {"input_text", "zz"}},
           "--- [Morvane: Timeout] ---\nNode sleep exceeded 0.3s.",
           kError},
          {{{"pipe_name", "lost"}, {"input_text", "x"}}, unknown_id, kError},
          {{{"pipe_name", "refused"}, {"input_text", "x"}}, refused, kError},
          {{{"pipe_name", "nope"}, {"input_text", "x"}}, "Error: Pipe 'nope' not found.\n", kError},
          {json::object(), "Error: Pipe '' not found.\n", kError},
          {{{"pipe_name", 5}, {"input_text", "x"}}, "Error: Pipe '' not found.\n", kError},
          {{{"pipe_name", "UP"}, {"input_text", "x"}}, "Error: Pipe 'UP' not found.\n", kError},
      });
  // The ledger is read only once the server has exited with status 0.
  EXPECT_EQ(server.finish(), 0);
  std::uint64_t after = now_ns();

  // One event per run that happened, all of one session: the start of this process in
  // nanoseconds (16 hex digits) and its process id (8).
  std::vector<json> events = ledger_events(box);
  // Five runs reached a pipe (up, fails, slow, lost, refused); the four calls naming no known pipe
  // record nothing.
  ASSERT_EQ(events.size(), 5u) << box.ledger();
  std::string session = events[0]["session_id"];
  // 24 lowercase hex digits: 16 of start time, then 8 of process id.
  ASSERT_TRUE(std::regex_match(session, std::regex("[0-9a-f]{24}"))) << session;
  // The pid is written as 8 zero-padded hex digits, e.g. 4660 becomes "00001234".
  EXPECT_EQ(session.substr(16), fmt::format("{:08x}", server.pid()));
  // The first 16 digits read back as base 16 give the start time in nanoseconds.
  std::uint64_t made = std::stoull(session.substr(0, 16), nullptr, 16);
  EXPECT_GE(made, before);
  EXPECT_LE(made, after);
  // Failures are recorded with their error text as output: "fails" turns 1 character into 34,
  // "slow" turns "zz" (2) into the 52 characters of its timeout banner.
  EXPECT_EQ(masked_ledger(box),
            masked_ledger_line(mcp_event(session, "up", "pipe_run", 5, 5)) +
                masked_ledger_line(mcp_event(session, "fails", "pipe_run", 1, 34)) +
                masked_ledger_line(mcp_event(session, "slow", "pipe_run", 2, 52)) +
                masked_ledger_line(mcp_event(session, "lost", "pipe_run", 1, unknown_id.size())) +
                masked_ledger_line(mcp_event(session, "refused", "pipe_run", 1, refused.size())));

  // Another process is another session; the host tool is named from its environment.
  box.env["CURSOR_TRACE_ID"] = "x";
  // Both variables are set and the event says Cursor; this test does not tell which of the two
  // decides.
  box.env["VSCODE_PID"] = "1";
  ServeSession next(box.serve());
  EXPECT_EQ(call_tool(next, "pipe_run", {{"pipe_name", "up"}, {"input_text", "a"}}), "A");
  EXPECT_EQ(next.finish(), 0);
  events = ledger_events(box);
  ASSERT_EQ(events.size(), 6u);
  // A second process has its own session id, whose last 8 digits are its own pid.
  EXPECT_NE(events[5]["session_id"], session);
  EXPECT_EQ(events[5]["session_id"].get<std::string>().substr(16),
            fmt::format("{:08x}", next.pid()));
  EXPECT_EQ(events[5]["platform"], "Cursor");
}

TEST(ServeTools, OutputThatIsNotUtf8ComesBackWithReplacementCharacters) {
  ServeBox box;
  // printf writes the byte 0xFF, "ok" and the byte 0xC0, neither byte valid UTF-8 on its own.
  box.script("bytes", R"(printf '\377ok\300')");
  box.pipes(R"({"pipes": [{"name": "bytes", "nodes": [{"cmd": "bytes"}]}]})");
  ServeSession server(box.serve());
  // Each invalid byte becomes one U+FFFD; the rest is kept.
  EXPECT_EQ(call_tool(server, "pipe_run", {{"pipe_name", "bytes"}, {"input_text", "x"}}),
            "\uFFFDok\uFFFD");
  EXPECT_EQ(server.finish(), 0);
  std::vector<json> events = ledger_events(box);
  ASSERT_EQ(events.size(), 1u);
  // 8 is the UTF-8 byte length of the answer (3 + 2 + 3), not its 4 characters, so final_chars
  // counts bytes.
  EXPECT_EQ(events[0]["final_chars"], 8);
}

// One server throughout; only the pipes files change between calls, and each call sees the change.
TEST(ServeTools, ConfigurationIsReadAfreshOnEveryCall) {
  ServeBox box;
  ServeSession server(box.serve());
  // With no pipes file at all, list_pipes answers with this line.
  EXPECT_EQ(call_tool(server, "list_pipes"), "No pipes configured.\n");
  box.pipes(R"({"pipes": [{"name": "up", "description": "Upper", "nodes": [{"cmd": "tr",
    "args": ["a-z", "A-Z"]}]}, {"name": "plain", "description": "", "nodes": []}]})");
  // An empty description is shown as "No description"; pipes appear in file order.
  EXPECT_EQ(call_tool(server, "list_pipes"), "Available Morvanes:\n- up: Upper\n- plain: No description");
  EXPECT_EQ(call_tool(server, "pipe_run", {{"pipe_name", "up"}, {"input_text", "abc"}}), "ABC");
  // The global file is merged under the local one; a local name hides a global pipe.
  box.dir.write("home/.mcp-pipe.json", R"({"pipes": [{"name": "up", "nodes": []},
    {"name": "g", "description": "Global", "nodes": [{"cmd": "cat"}]}]})");
  // Local pipes come first, then global ones not hidden by a local name: the global "up"
  // disappears.
  box.pipes(R"({"pipes": [{"name": "up", "description": "Now cat", "nodes": [{"cmd": "cat"}]}]})");
  EXPECT_EQ(call_tool(server, "list_pipes"), "Available Morvanes:\n- up: Now cat\n- g: Global");
  EXPECT_EQ(call_tool(server, "pipe_run", {{"pipe_name", "up"}, {"input_text", "abc"}}), "abc");
  EXPECT_EQ(call_tool(server, "pipe_run", {{"pipe_name", "g"}, {"input_text", "abc"}}), "abc");
  // A broken local file is passed over: only the global pipes remain.
  box.pipes("{");
  // With the local file unreadable the global "up" returns, and it has no description.
  EXPECT_EQ(call_tool(server, "list_pipes"),
            "Available Morvanes:\n- up: No description\n- g: Global");
  EXPECT_EQ(server.finish(), 0);
}

TEST(ServeTools, ReadFileCutsLineWindowsAndAlwaysRunsAPipe) {
  ServeBox box;
  box.pipes(kPipes);
  box.dir.write("abc.txt", "a\nb\nc\n");
  box.dir.write("ab.txt", "a\nb");
  box.dir.write("crlf.txt", "a\r\nb\r\n");
  box.dir.write("bad.txt", "ok\xff\n");
  box.dir.write("empty.txt", "");
  std::filesystem::create_directories(box.path("folder"));
  // A FIFO is a non-regular file; the server refuses it with "not a regular file" rather than
  // reading it.
  ASSERT_EQ(::mkfifo(box.path("fifo").c_str(), 0600), 0);
  // Roots are separated by colons; /dev is added so /dev/zero passes the root check and fails only
  // on not being a regular file.
  box.env["PIPE_AUTHORIZED_ROOT"] = box.dir.path() + ":/dev";
  ServeSession server(box.serve());
  // Arguments for one read: the path plus any extra keys given.
  auto window = [](const std::string& path, json extra = json::object()) {
    extra["path"] = path;
    return extra;
  };
  // Lines count from 1, both ends included, and a text ending in a newline has an empty last line:
  // end_line 99 on "a\nb\nc\n" gives "a\nb\nc\n\n". A start of 0 or -1 acts as 1. A start past the
  // end, an end of 0 or start > end give "". A start given as "2" or 2.0 is ignored, so the whole
  // file is read. Line endings are kept: "\r\n" stays, and a last line with no newline stays
  // without one.
  expect_texts(server, "pipe_read_file",
               {
                   {window("abc.txt"), "a\nb\nc\n"},
                   {window("abc.txt", {{"start_line", 2}, {"end_line", 2}}), "b\n"},
                   {window("abc.txt", {{"start_line", 0}, {"end_line", 1}}), "a\n"},
                   {window("abc.txt", {{"end_line", 99}}), "a\nb\nc\n\n"},
                   {window("abc.txt", {{"start_line", 2}}), "b\nc\n\n"},
                   {window("abc.txt", {{"start_line", 4}}), ""},
                   {window("abc.txt", {{"end_line", 0}}), ""},
                   {window("abc.txt", {{"start_line", 18446744073709551615u}}), ""},
                   {window("abc.txt", {{"start_line", 3}, {"end_line", 2}}), ""},
                   {window("abc.txt", {{"start_line", "2"}}), "a\nb\nc\n"},
                   {window("abc.txt", {{"start_line", 2.0}}), "a\nb\nc\n"},
                   {window("abc.txt", {{"start_line", -1}, {"end_line", 1}}), "a\n"},
                   {window("ab.txt", {{"start_line", 1}, {"end_line", 2}}), "a\nb"},
                   {window("crlf.txt", {{"start_line", 1}, {"end_line", 1}}), "a\r\n"},
                   {window("empty.txt", {{"start_line", 1}}), ""},
                   // The pipe: a text name, even empty; anything else is the default.
                   {window("abc.txt", {{"pipe_name", "up"}}), "A\nB\nC\n"},
                   {window("abc.txt", {{"pipe_name", 5}}), "a\nb\nc\n"},
                   {window("abc.txt", {{"pipe_name", ""}}), "Error: Pipe '' not found.\n", kError},
                   {window("abc.txt", {{"pipe_name", "fails"}}), "Error in node false: exit status 1",
                    kError},
                   // Files that cannot be read as text.
                   {window("missing.txt"), "Error reading file: No such file or directory\n", kError},
                   {window("folder"), "Error reading file: Is a directory\n", kError},
                   {window("fifo"), "Error reading file: not a regular file\n", kError},
                   {window("/dev/zero"), "Error reading file: not a regular file\n", kError},
                   {window("bad.txt"), "Error reading file: stream did not contain valid UTF-8\n",
                    kError},
                   {json::object(), "Error reading file: Is a directory\n", kError},  // no path: the root
               });
  // The ledger is read only after the server has exited.
  EXPECT_EQ(server.finish(), 0);
  std::vector<json> events = ledger_events(box);
  // One per pipe run: none for an unknown pipe or a file that cannot be read.
  ASSERT_EQ(events.size(), 18u);
  // All events share the session of this one server.
  std::string session = events[0]["session_id"];
  std::istringstream lines(masked_ledger(box));
  std::string second;
  std::getline(lines, second);
  std::getline(lines, second);
  EXPECT_EQ(second + "\n",
            masked_ledger_line(mcp_event(session, "standard-distill", "pipe_read_file", 2, 2)));
}

TEST(ServeTools, AnalyzeFileRecommendsByTheSizeAndNamesTheFileAsWritten) {
  ServeBox box;
  box.pipes(kPipes);
  box.dir.write("notes/small.log", std::string(10000, 'x'));
  box.dir.write("notes/big.log", std::string(10001, 'x'));
  // The directory's own size depends on the filesystem, so it is read here and passed into the
  // expected text.
  struct stat folder {};
  ASSERT_EQ(::stat(box.path(".").c_str(), &folder), 0);
  ServeSession server(box.serve());
  // Expected answer: name, size in bytes and the pipe to use.
  auto recommendation = [](const std::string& name, std::uint64_t size, const std::string& pipe) {
    return fmt::format("File: {}\nSize: {} bytes\nRecommendation: Use pipe_read_file with "
                       "pipe_name='{}'.",
                       name, size, pipe);
  };
  // 10000 bytes gets standard-distill and 10001 gets semantic-refinery, so the switch comes above
  // 10000. A relative or absolute path is shown by its last component; "notes/..", which ends in
  // "..", is shown whole as given.
  expect_texts(server, "pipe_analyze_file",
               {
                   {{{"path", "notes/small.log"}},
                    recommendation("small.log", 10000, "standard-distill")},
                   {{{"path", "notes/big.log"}}, recommendation("big.log", 10001, "semantic-refinery")},
                   {{{"path", box.path("notes/big.log")}},
                    recommendation("big.log", 10001, "semantic-refinery")},
                   {{{"path", "notes/.."}},
                    recommendation("notes/..", static_cast<std::uint64_t>(folder.st_size),
                                   "standard-distill")},
                   {{{"path", "notes/none.log"}},
                    "Error analyzing file: No such file or directory\n",
                    kError},
               });
  EXPECT_EQ(server.finish(), 0);
  // Analysis only inspects the file and runs no pipe.
  EXPECT_EQ(box.ledger(), "");  // nothing runs, nothing is recorded
}

TEST(ServeTools, RunDynamicReadsThenChecksThenRunsTheNodes) {
  ServeBox box;
  // quill passes its input through unchanged, so the tr-then-quill case returns just what tr made.
  box.script("quill", "exec cat");
  // MCP nodes of a dynamic pipe may name the configured servers.
  box.pipes(json{{"servers",
                  {{"fake", {{"command", fake_mcp_command(on_tool_call(
                                             json::array({{{"text", "from fake"}}})))}}}}},
                 {"pipes", json::array()}}
                .dump());
  ServeSession server(box.serve());
  // One message for every allow_shell that is not the boolean true.
  const std::string utility =
      "Error: Node cmd 'sed' is a shell utility. Set allow_shell=True to enable shell utility "
      "nodes. The final node must be quillon-cli to guarantee context safety.\n";
  const std::string sed = R"([{"cmd": "sed"}])";
  // Every dynamic case sends "abc" as input, unless extra already sets it.
  auto dynamic = [](const std::string& nodes, json extra = json::object()) {
    extra["nodes_json"] = nodes;
    extra["input_text"] = "abc";
    return extra;
  };
  // Checks run in order: nodes_json must parse as a JSON array (a missing one is parsed as empty
  // text), then each node must have the keys it needs and a bare cmd, then shell utilities need
  // allow_shell to be the boolean true ("true" and 1 are refused), then the pipe's last node is
  // checked. "[]" returns the input unchanged.
  expect_texts(
      server, "pipe_run_dynamic",
      {
          {dynamic("["),
           "Error: nodes_json is not valid JSON - EOF while parsing a list at line 1 column 1\n",
           kError},
          {{{"input_text", "abc"}},
           "Error: nodes_json is not valid JSON - EOF while parsing a value at line 1 column 0\n",
           kError},
          {dynamic(R"({"cmd": "tac"})"),
           "Error: nodes_json is not valid JSON - invalid type: map, expected a sequence at line 1 "
           "column 0\n",
           kError},
          {dynamic(R"([{"type": "mcp", "tool": "t"}])"),
           "Error: MCP node at index 0 is missing required key 'server'.\n", kError},
          {dynamic(R"([{"cmd": "ls > out"}])"),
           "Error: Node cmd 'ls > out' contains shell metacharacters. Use args[] for arguments - "
           "cmd must be a bare executable name.\n",
           kError},
          {dynamic(sed), utility, kError},
          {dynamic(sed, {{"allow_shell", "true"}}), utility, kError},
          {dynamic(sed, {{"allow_shell", 1}}), utility, kError},
          {dynamic(sed, {{"allow_shell", true}}),
           "Error: Pipes containing shell utilities must end with a quillon-cli node to guarantee "
           "context safety. Last node cmd was 'sed'. Add a terminal node: {\"cmd\": "
           "\"quillon-cli\", \"args\": [\"--rate\", \"0.5\"]}.\n",
           kError},
          {dynamic(R"([{"cmd": "tr", "args": ["a-z", "A-Z"]}, {"cmd": "quill"}])",
                   {{"allow_shell", true}}),
           "ABC"},
          {dynamic("[]"), "abc"},
          {dynamic(R"([{"type": "mcp", "server": "fake", "tool": "t"}])"), "from fake"},
          {dynamic(R"([{"type": "mcp", "server": "ghost", "tool": "t"}])"),
           "--- [Morvane: MCP Error] ---\nMCP server 'ghost' not found in servers registry.", kError},
      });
  EXPECT_EQ(server.finish(), 0);
  std::vector<json> events = ledger_events(box);
  // Four runs reached their nodes: tr then quill, the empty list, the fake MCP server and the
  // unknown server "ghost".
  ASSERT_EQ(events.size(), 4u) << box.ledger();
  std::string session = events[0]["session_id"];
  // Both "ABC" and the pass-through "abc" are 3 in and 3 out; "from fake" is 9 out, and the 78 is
  // the length of the ghost error banner.
  LedgerEvent event = mcp_event(session, "dynamic", "pipe_run_dynamic", 3, 3);
  EXPECT_EQ(masked_ledger(box),
            masked_ledger_line(event) + masked_ledger_line(event) +
                masked_ledger_line(mcp_event(session, "dynamic", "pipe_run_dynamic", 3, 9)) +
                masked_ledger_line(mcp_event(session, "dynamic", "pipe_run_dynamic", 3, 78)));
}

TEST(ServeTools, HandoffRoutesOnTheHandoffKeyOrHandsTheOutputBack) {
  ServeBox box;
  // Triggers are regular expressions matched against a routing key: "handoff:researcher" when
  // from_agent is researcher, and "handoff" with an empty pipe_name.
  box.pipes(R"({"pipes": [
    {"name": "up", "nodes": [{"cmd": "tr", "args": ["a-z", "A-Z"]}]},
    {"name": "same", "nodes": [{"cmd": "cat"}]}],
   "mappings": [{"trigger": "tool:^researcher$", "pipe": "same"},
                {"trigger": "tool:^handoff:researcher$", "pipe": "up"},
                {"trigger": "tool:^handoff$", "pipe": "same"}]})");
  ServeSession server(box.serve());
  // Recorded runs: researcher goes to up through "handoff:researcher"; an empty pipe_name goes to
  // same through "handoff"; an explicit "up" runs up; a pipe_name of 5 is ignored and routing
  // falls back to from_agent. The "other" and "ghost" cases hand the output back unchanged and
  // record nothing.
  expect_texts(server, "pipe_agent_handoff",
               {
                   {{{"output", "abc"}, {"from_agent", "researcher"}, {"to_agent", "writer"}}, "ABC"},
                   {{{"output", "abc"}, {"from_agent", "other"}}, "abc"},  // falls back, not found
                   {{{"output", "abc"}, {"pipe_name", "ghost"}}, "abc"},
                   {{{"output", "xyz"}, {"pipe_name", ""}}, "xyz"},  // empty: routed on "handoff"
                   {{{"output", "abc"}, {"pipe_name", "up"}, {"from_agent", "researcher"}}, "ABC"},
                   {{{"output", "abc"}, {"pipe_name", 5}, {"from_agent", "researcher"}}, "ABC"},
               });
  EXPECT_EQ(server.finish(), 0);
  std::vector<json> events = ledger_events(box);
  ASSERT_EQ(events.size(), 4u) << box.ledger();
  std::string session = events[0]["session_id"];
  // With to_agent given, the agent label is "->writer" instead of "Main"; 14 is the length of
  // "\"agent\":\"Main\"".
  std::string to_writer = masked_ledger_line(mcp_event(session, "up", "pipe_agent_handoff", 3, 3));
  to_writer.replace(to_writer.find("\"agent\":\"Main\""), 14, "\"agent\":\"->writer\"");
  EXPECT_EQ(masked_ledger(box),
            to_writer + masked_ledger_line(mcp_event(session, "same", "pipe_agent_handoff", 3, 3)) +
                masked_ledger_line(mcp_event(session, "up", "pipe_agent_handoff", 3, 3)) +
                masked_ledger_line(mcp_event(session, "up", "pipe_agent_handoff", 3, 3)));
}

TEST(ServeTools, ShadowToolsListTheNamedFileAndTheKnownToolsOnPath) {
  ServeBox box;
  box.script("jq");
  box.script("rg");
  std::filesystem::create_directories(box.path("bin/bat"));  // a folder is no tool
  box.pipes(R"({"pipes": [{"name": "local", "nodes": [{"cmd": "cat"}]}]})");
  box.dir.write("tools.json", R"({"pipes": [
    {"name": "up", "description": "Upper", "nodes": [{"cmd": "tr", "args": ["a-z", "A-Z"]},
                                                    {"type": "mcp", "server": "docs"}]},
    {"name": "bare", "nodes": []}],
   "servers": {"srv": {"command": "x"}, "_hidden": {"command": "y"},
               "alpha": {"command": "z", "description": "A|B"}}})");
  // Markdown table header shared by every expected answer.
  const std::string head = "| Name | Source | Description | Nodes |\n|---|---|---|---|\n";
  const std::string known = "| jq | PATH | Command-line JSON processor | `jq` |\n"
                            "| rg | PATH | Fast line-oriented search (ripgrep) | `rg` |";
  // config_path unset leaves PIPE_CONFIG_PATH out of the environment, so the local pipes file is
  // listed. With tools.json, an mcp node without a tool shows as "mcp:docs/unknown", a pipe with
  // no nodes shows "-", servers follow the pipes in name order with "_hidden" left out, a "|" in a
  // description is kept as it is, and the source still reads pipes.json. An empty or missing path
  // lists only the tools found on PATH.
  struct Case {
    std::optional<std::string> config_path;
    std::string text;
  } cases[] = {
      {"tools.json",
       head + "| up | pipes.json | Upper | `tr`, `mcp:docs/unknown` |\n| bare | pipes.json |  | - |\n"
              "| alpha | pipes.json | A|B | - |\n"
              "| srv | pipes.json | Registered MCP server. Can be run in custom pipes. | - |\n" +
           known},
      {std::nullopt, head + "| local | pipes.json |  | `cat` |\n" + known},
      {"", head + known},
      {"missing.json", head + known},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.config_path.value_or("(unset)"));
    // The environment is saved and restored after the case, so a path set for one case does not
    // carry into the next.
    Environment env = box.env;
    if (c.config_path) box.env["PIPE_CONFIG_PATH"] = *c.config_path;
    ServeSession server(box.serve());
    EXPECT_EQ(call_tool(server, "pipe_list_shadow_tools"), c.text);
    EXPECT_EQ(server.finish(), 0);
    box.env = env;
  }
  // With jq and rg gone and no readable config, nothing is left to list and the server answers
  // with this line.
  std::filesystem::remove(box.path("bin/jq"));
  std::filesystem::remove(box.path("bin/rg"));
  box.env["PIPE_CONFIG_PATH"] = "missing.json";
  ServeSession none(box.serve());
  EXPECT_EQ(call_tool(none, "pipe_list_shadow_tools"),
            "No context-processing tools found (no pipes.json and no known CLI tools on PATH).\n");
  EXPECT_EQ(none.finish(), 0);
}

TEST(ServeTools, ArgumentsOfEveryWrongKindDrawAnAnswer) {
  ServeBox box;
  box.pipes(kPipes);
  const std::vector<std::pair<std::string, std::vector<std::string>>> tools = {
      {"pipe_run", {"pipe_name", "input_text"}},
      {"pipe_read_file", {"path", "pipe_name", "start_line", "end_line"}},
      {"pipe_analyze_file", {"path"}},
      {"pipe_run_dynamic", {"nodes_json", "input_text", "allow_shell"}},
      {"pipe_agent_handoff", {"output", "pipe_name", "from_agent", "to_agent"}},
      {"list_pipes", {}},
      {"pipe_list_shadow_tools", {}},
      {"get_pipe_stats", {"session_id", "last_hours"}},
      {"pipe_audit_last", {"limit"}},
  };
  // Nine values of wrong kind or extreme size: null, a bool, a negative number, the largest
  // uint64, a huge double, empty text, text of one NUL byte, an array and a nested object. Every
  // argument of a tool gets the same value.
  const json values = json::array({nullptr, true, -1, 18446744073709551615u, 1e300, "",
                                    std::string(1, '\0'), json::array({1}), {{"a", {{"b", 1}}}}});
  ServeSession server(box.serve());
  int answered = 0;
  for (const auto& [tool, names] : tools)
    for (const json& value : values) {
      json arguments = json::object();
      for (const std::string& name : names) arguments[name] = value;
      SCOPED_TRACE(tool + " " + arguments.dump());
      answer_tool(server, tool, arguments);  // a text result, whatever it says
      ++answered;
    }
  // 9 tools times 9 values: each call got an answer line.
  EXPECT_EQ(answered, 81);
  // The server still runs pipes after all of them and has written nothing to standard error.
  EXPECT_EQ(call_tool(server, "pipe_run", {{"pipe_name", "up"}, {"input_text", "still here"}}),
            "STILL HERE");
  EXPECT_EQ(server.finish(), 0);
  EXPECT_EQ(server.err(), "");
}

// A start_time the given age in the past, cut to whole seconds and written with a +00:00 offset.
std::string rfc3339_ago(std::chrono::minutes age) {
  auto when = std::chrono::floor<std::chrono::seconds>(std::chrono::system_clock::now() - age);
  return fmt::format("{:%Y-%m-%dT%H:%M:%S}+00:00", when);
}

TEST(ServeTools, StatsFilterBySessionTextAndAge) {
  ServeBox box;
  ServeSession server(box.serve());
  // An empty ledger gives a sheet of zeros.
  EXPECT_EQ(call_tool(server, "get_pipe_stats"),
            tool_balance_sheet("0", "0", "Added:** 0", "0", "0.00"));
  write_text(box.ledger_path(),
             R"({"type":"tool_call","session_id":"a","start_time":")" + rfc3339_ago(std::chrono::minutes(10)) +
                 R"(","original_chars":1000,"final_chars":400,"latency_ms":10.0})"
                 "\n"
                 R"({"type":"tool_call","session_id":"b","start_time":")" +
                 rfc3339_ago(std::chrono::minutes(120)) +
                 R"(","original_chars":100,"final_chars":300,"latency_ms":30.0})"
                 "\n"
                 R"({"type":"tool_call","session_id":"","original_chars":50,"final_chars":50,)"
                 R"("latency_ms":2.0})"
                 "\n"
                 R"({"type":"fallback","session_id":"a","latency_ms":500.0})"
                 "\n"
                 // Not UTF-8: passed over, as a line that is not JSON is.
                 R"({"type":"tool_call","session_id":"a","original_chars":9,"agent":"caf)" "\xC3"
                 R"("})"
                 "\n");
  // Only tool_call lines count, and the fallback line and the line that is not UTF-8 are skipped.
  // b grew by 200 (100 to 300), a shrank by 600 (1000 to 400), the 50-to-50 event changes nothing,
  // so the net is 400 saved over 3 calls averaging (10 + 30 + 2) / 3 = 14.00 ms.
  const std::string all = tool_balance_sheet("200", "600", "Saved:** 400", "3", "14.00");
  // Events under an hour old: a, plus the event with no start_time, which the age filter keeps; 2
  // calls averaging (10 + 2) / 2 = 6.00 ms.
  const std::string recent = tool_balance_sheet("0", "600", "Saved:** 600", "2", "6.00");
  // A session_id or last_hours that is not of the right kind is ignored, giving the whole ledger.
  // An empty session_id matches only the event with an empty session. last_hours of -1 keeps only
  // the event with no start_time.
  expect_texts(server, "get_pipe_stats",
               {
                   {json::object(), all},
                   {{{"session_id", "a"}}, tool_balance_sheet("0", "600", "Saved:** 600", "1", "10.00")},
                   {{{"session_id", "b"}}, tool_balance_sheet("200", "0", "Added:** 200", "1", "30.00")},
                   {{{"session_id", ""}}, tool_balance_sheet("0", "0", "Added:** 0", "1", "2.00")},
                   {{{"session_id", 5}}, all},
                   {{{"last_hours", 0.5}}, recent},
                   {{{"last_hours", 1}}, recent},
                   {{{"last_hours", "1"}}, all},
                   {{{"last_hours", -1}}, tool_balance_sheet("0", "0", "Added:** 0", "1", "2.00")},
                   {{{"last_hours", 3}, {"session_id", "b"}},
                    tool_balance_sheet("200", "0", "Added:** 200", "1", "30.00")},
               });
  EXPECT_EQ(server.finish(), 0);
}

// One event's expected block of the audit text, with the position counted from the newest.
std::string audit_event(int position, const std::string& pipe, const std::string& tool,
                        const std::string& in, const std::string& out, const std::string& reduction,
                        const std::string& latency, const std::string& platform,
                        const std::string& agent, const std::string& session) {
  return "\n### Event " + std::to_string(position) + "\n- **Pipe Name:** " + pipe +
         "\n- **Tool Name:** " + tool + "\n- **Original Size:** " + in +
         " chars\n- **Final Size:** " + out + " chars\n- **Reduction:** " + reduction +
         "%\n- **Latency:** " + latency + "ms\n- **Platform:** " + platform +
         "\n- **Agent Label:** " + agent + "\n- **Session ID:** `" + session + "`\n";
}

TEST(ServeTools, AuditShowsTheNewestToolCallsFirst) {
  ServeBox box;
  ServeSession server(box.serve());
  const std::string none = "No telemetry events found in the ledger.\n";
  // This is the answer for a ledger with no events.
  EXPECT_EQ(call_tool(server, "pipe_audit_last"), none);
  write_text(box.ledger_path(),
             R"({"type":"tool_call","session_id":"s1","tool_name":"p1:mcp:pipe_run",)"
             R"("original_chars":100,"final_chars":200,"latency_ms":1.5,"platform":"Cursor",)"
             R"("agent":"Main","pipe_name":"p1"})"
             "\n"
             R"({"type":"fallback","session_id":"s9","pipe_name":"f"})"
             "\n"
             R"({"type":"tool_call","session_id":"s2","tool_name":"p2:cli:run",)"
             R"("original_chars":400,"final_chars":100,"latency_ms":12.5,"platform":"Generic CLI",)"
             R"("agent":"->w","pipe_name":"p2"})"
             "\n");
  // Reduction is (original - final) / original: (400 - 100) / 400 gives 75.00, and p1's (100 -
  // 200) / 100 gives -100.00. Latency is shown with two decimals.
  const std::string newest =
      audit_event(1, "p2", "p2:cli:run", "400", "100", "75.00", "12.50", "Generic CLI", "->w", "s2");
  const std::string one = "## Morvane Audit (Last 1 Events)\n" + newest;
  // Only tool_call events are listed, so a limit of 3 shows 2, joined by a blank line. With no
  // limit, or a limit of -1, 2.5 or "2", one event is shown, and a limit of 0 gives the no-events
  // text.
  expect_texts(server, "pipe_audit_last",
               {
                   {{{"limit", 3}},
                    "## Morvane Audit (Last 2 Events)\n" + newest + "\n" +
                        audit_event(2, "p1", "p1:mcp:pipe_run", "100", "200", "-100.00", "1.50",
                                    "Cursor", "Main", "s1")},
                   {json::object(), one},
                   {{{"limit", -1}}, one},
                   {{{"limit", 2.5}}, one},
                   {{{"limit", "2"}}, one},
                   {{{"limit", 0}}, none},
               });
  // A tool_call with missing fields: each absent text shows as empty, and an original size of 0
  // gives a reduction of 0.00.
  write_text(box.ledger_path(),
             R"({"type":"tool_call","original_chars":0,"final_chars":7})"
             "\n");
  EXPECT_EQ(call_tool(server, "pipe_audit_last"),
            "## Morvane Audit (Last 1 Events)\n" + audit_event(1, "", "", "0", "7", "0.00", "0.00", "",
                                                               "", ""));
  EXPECT_EQ(server.finish(), 0);
}

}  // namespace
}  // namespace ravlo::test
