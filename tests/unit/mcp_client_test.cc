/*
 * Drives call_mcp_tool and list_mcp_tools against a fake MCP server whose replies follow a JSON
 * scenario, so each test scripts what the server writes and checks the outcome or the exact error
 * text. The cases follow a call's path: refusals before any process starts, the handshake, reading
 * replies among noise, notifications and server requests, turning reply content into output, and
 * paging tool listings by cursor. Other cases check the messages sent, how variables expand into
 * the server's environment, command and arguments, echoing noise when verbose, and that the server
 * is ended and reaped before a call returns, also at a deadline.
 */
#include "mcp/client.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>

#include "platform/clock.h"
#include "support/children.h"
#include "support/fake_mcp.h"
#include "support/sandbox.h"

namespace ravlo::mcp {
namespace {

using namespace std::chrono_literals;
using nlohmann::json;
using ravlo::test::fake_mcp_server;
using ravlo::test::is_reaped;
using ravlo::test::kFakeMcpServer;
using ravlo::test::on_tool_call;
using ravlo::test::read_all;
using ravlo::test::read_pid_file;
using ravlo::test::TempDir;

// Expected text when a server config carries only a url or only a type instead of a command.
const std::string kRefusal =
    "Remote MCP server transports are not supported by this native core; use the Morvane "
    "Python edition for remote transport.";

// Targets server "fake" and tool "echo", the name under which the call helper registers the server
// it is given.
config::Node mcp_node(json args = json::array()) {
  config::Node node;
  node.node_type = "mcp";
  node.server = "fake";
  node.tool = "echo";
  node.args = std::move(args);
  return node;
}

class McpClientTest : public ravlo::test::ChildTest {
 protected:
  // Wraps call_mcp_tool with a one-entry registry under "fake" and keeps only the reply text; with
  // no deadline given the call is unbounded.
  std::expected<std::string, McpCallError> call(const config::ServerConfig& server,
                                                const config::Node& node = mcp_node(),
                                                std::string_view input = "in",
                                                const platform::EnvMap& env = {},
                                                platform::Deadline deadline = std::nullopt) {
    auto reply = call_mcp_tool(node, {{"fake", server}}, input, env, deadline);
    if (!reply) return std::unexpected(std::move(reply.error()));
    return std::move(reply->text);
  }
  std::expected<std::string, McpCallError> call(const json& scenario) {
    return call(fake_mcp_server(scenario));
  }
  // Records a failure if the call unexpectedly succeeds, showing its output, and then returns an
  // empty message.
  std::string error_of(const json& scenario) {
    auto result = call(scenario);
    EXPECT_FALSE(result) << *result;
    return result ? "" : result.error().message;
  }

  // Each test gets a fresh folder for files the fake server writes, such as its record of received
  // messages or its pid.
  TempDir dir;
};

// Every case here fails before a process runs, and none of them is reported as a timeout.
TEST_F(McpClientTest, RefusesBeforeStartingAnything) {
  config::Node no_server = mcp_node();
  no_server.server.reset();
  config::Node no_tool = mcp_node();
  no_tool.tool.reset();
  config::ServerConfig url_only, type_only, nothing, bad_quote, empty, blank, empty_list,
      missing_env, missing_word, not_there;
  url_only.url = "http://localhost:1";
  type_only.type = "stdio";
  bad_quote.command = config::CommandValue("python3 'server.py");
  empty.command = config::CommandValue("");
  blank.command = config::CommandValue("  \t ");
  empty_list.command = config::CommandValue(std::vector<std::string>{});
  missing_env = fake_mcp_server(json::object());
  // A server env value that names an unset variable fails just as a command word that names one
  // does.
  missing_env.env = {{"TOKEN", "${RAVLO_TEST_NOPE}"}};
  missing_word = fake_mcp_server({}, {"${RAVLO_TEST_NOPE}"});
  // The spawn error names the first command word and adds the system's reason.
  not_there.command = config::CommandValue("/nonexistent/mcp-server --flag");

  struct Case {
    config::Node node;
    config::ServerConfig server;
    std::string error;
  };
  const Case cases[] = {
      {no_server, {}, "MCP Node has no server specified"},
      {no_tool, {}, "MCP Node has no tool specified"},
      {mcp_node(), url_only, kRefusal},
      {mcp_node(), type_only, kRefusal},
      {mcp_node(), nothing, "MCP server 'fake' is missing required key 'command'."},
      {mcp_node(), bad_quote, "Failed to parse command string"},
      {mcp_node(), empty, "Server 'fake' has an empty command list."},
      {mcp_node(), blank, "Server 'fake' has an empty command list."},
      {mcp_node(), empty_list, "Server 'fake' has an empty command list."},
      {mcp_node(), missing_env, "Missing pipe variable: RAVLO_TEST_NOPE"},
      {mcp_node(), missing_word, "Missing pipe variable: RAVLO_TEST_NOPE"},
      {mcp_node(), not_there,
       "Failed to spawn MCP server 'fake' (/nonexistent/mcp-server): No such file or directory"},
  };
  for (const auto& c : cases) {
    auto result = call(c.server, c.node);
    ASSERT_FALSE(result) << c.error;
    EXPECT_EQ(result.error().message, c.error);
    EXPECT_FALSE(result.error().timed_out);
  }
  // The registry lacks the node's server "fake", so the lookup fails with that name in the
  // message.
  auto unknown = call_mcp_tool(mcp_node(), {{"other", fake_mcp_server(json::object())}}, "in", {});
  ASSERT_FALSE(unknown);
  EXPECT_EQ(unknown.error().message, "MCP server 'fake' not found in servers registry.");
}

// Two lowercase hex digits per byte, so the fake's hex step can send bytes such as 0xff that are
// not valid UTF-8.
std::string to_hex(std::string_view text) {
  std::string out;
  for (unsigned char c : text) out += fmt::format("{:02x}", c);
  return out;
}

// Text items of the content array are joined with line feeds, skipping items with no string text;
// when none has text, the content itself is printed as compact JSON, as "[]" for an empty array.
TEST_F(McpClientTest, ReplyContentBecomesTheOutput) {
  const json mixed = json::parse(R"([{"type":"text","text":"a"},{"type":"image"},{"text":"b"},
      {"text":5},"loose"])");
  struct Case {
    json steps;
    std::string output;
  };
  const Case cases[] = {
      {{{{"result", {{"content", mixed}}}}}, "a\nb"},
      {{{{"result", {{"content", json::array()}}}}}, "[]"},
      {{{{"result", {{"content", json::array({{{"type", "image"}}})}}}}}, R"([{"type":"image"}])"},
      {{{{"result", {{"content", "x"}}}}}, "\"x\""},
      {{{{"result", {{"content", {{"k", 1}}}}}}}, R"({"k":1})"},
      {{{{"result", {{"content", json::array({{{"text", ""}}})}}}}}, ""},
      // A tool-level error flag is not the client's business.
      {{{{"result", {{"isError", true}, {"content", json::array({{{"text", "bad"}}})}}}}}, "bad"},
      // Invalid UTF-8 is decoded with replacement characters.
      {{{{"hex", to_hex(R"({"jsonrpc":"2.0","id":2,"result":{"content":[{"text":"a)") + "ff" +
                     to_hex("b\"}]}}\n")}}},
       "a\xEF\xBF\xBD"
       "b"},
      // A lone surrogate escape reads as U+FFFD, a pair as its character.
      {{{{"raw",
          R"({"jsonrpc":"2.0","id":2,"result":{"content":[{"text":"a\ud800b\udc00\ud83d\ude00"}]}})"
          "\n"}}},
       "a\xEF\xBF\xBD"
       "b\xEF\xBF\xBD\xF0\x9F\x98\x80"},
      // A last line without its line feed still counts.
      {{{{"raw", R"({"jsonrpc":"2.0","id":2,"result":{"content":[{"text":"end"}]}})"}},
        {{"exit", 0}}},
       "end"},
  };
  for (const auto& c : cases) {
    auto result = call(on_tool_call(c.steps));
    ASSERT_TRUE(result) << c.steps << ": " << result.error().message;
    EXPECT_EQ(*result, c.output) << c.steps;
  }
}

// A reply's error member is printed as compact JSON after the prefix, whatever its type, null and
// 1 included.
TEST_F(McpClientTest, ReplyFailures) {
  struct Case {
    json steps;
    std::string error;
  };
  // The form feed case: {"jsonrpc":"2.0","id":2} is 24 characters, so the form feed parses as
  // trailing characters at column 25; 1e400 spans columns 23 to 27 after the 22-character prefix,
  // hence column 27.
  const Case cases[] = {
      {{{{"error", {{"code", -32000}, {"message", "boom"}}}}},
       R"(MCP tool error: {"code":-32000,"message":"boom"})"},
      {{{{"error", nullptr}}}, "MCP tool error: null"},
      // A notification first is passed over; the reply after it keeps its texts.
      {{{{"send", {{"jsonrpc", "2.0"}, {"method", "notifications/progress"}}}}, {{"error", 1}}},
       "MCP tool error: 1"},
      {{{{"send", {{"jsonrpc", "2.0"}, {"method", "notifications/progress"}}}},
        {{"send", {{"jsonrpc", "2.0"}, {"id", 2}}}}},
       "No result content found in MCP response"},
      {{{{"result", {{"other", 1}}}}}, "No result content found in MCP response"},
      {{{{"result", "text"}}}, "No result content found in MCP response"},
      {{{{"send", {{"jsonrpc", "2.0"}, {"id", 2}}}}}, "No result content found in MCP response"},
      // Trimmed it is an object; as a whole line it is not JSON (a form feed is no JSON blank).
      {{{{"raw", "{\"jsonrpc\":\"2.0\",\"id\":2}\f\n"}}},
       "Malformed json-rpc from MCP server: trailing characters at line 1 column 25"},
      {{{{"crash", true}}}, "EOF reached before receiving valid JSON-RPC"},
      {{{{"exit", 0}}}, "EOF reached before receiving valid JSON-RPC"},
      {{{{"noise", 51}}, {{"text", "late"}}}, "MCP server emitted 51 non-JSON lines"},
      // JSON beyond what the reader takes is no noise: the call ends at once, saying why.
      {{{{"raw", R"({"jsonrpc":"2.0","id":2,"result":)" + std::string(200, '[') +
                     std::string(200, ']') + "}\n"}},
        {{"text", "never read"}}},
       "Unreadable json-rpc from MCP server: recursion limit exceeded at line 1 column 160"},
      {{{{"raw", "{\"jsonrpc\":\"2.0\",\"id\":1e400,\"result\":{}}\n"}}, {{"text", "never read"}}},
       "Unreadable json-rpc from MCP server: number out of range at line 1 column 27"},
      {{{{"raw", "{\"jsonrpc\":\"2.0\",\"id\":2,\"error\":{\"code\":1e400}}\n"}}},
       "Unreadable json-rpc from MCP server: number out of range at line 1 column 45"},
      {{{{"noise", 50}}, {{"send", {{"status", "ok"}}}}, {{"text", "late"}}},
       "MCP server emitted 51 non-JSON lines"},
  };
  // Fifty non-JSON lines are tolerated and the fifty-first ends the call; the last case shows that
  // a JSON line without jsonrpc also counts toward that limit.
  for (const auto& c : cases) EXPECT_EQ(error_of(on_tool_call(c.steps)), c.error) << c.steps;
  // A server that exits during the handshake gives the same end-of-file message as one that exits
  // during the call.
  EXPECT_EQ(error_of({{"on", {{"initialize", {{{"exit", 3}}}}}}}),
            "EOF reached before receiving valid JSON-RPC");
}

// The non-JSON count starts again after each JSON-RPC message, so the three runs of 50 noise lines
// pass; blank lines are not counted at all.
TEST_F(McpClientTest, ToleratesNoiseBlankLinesAndServerMessagesBeforeReplies) {
  const json notification = {{"jsonrpc", "2.0"}, {"method", "notifications/tools/list_changed"}};
  const json request = {{"jsonrpc", "2.0"}, {"id", 2}, {"method", "roots/list"}};
  const json steps = {{{"noise", 50}},
                      {{"blank", 40}},
                      {{"send", notification}},
                      {{"noise", 50}},
                      {{"send", request}},
                      {{"raw", "\n{\"status\":1}\n"}},
                      {{"raw", "{\"jsonrpc\": not JSON\n"}},  // noise, however it begins
                      // A message that is JSON only once trimmed is still a notification.
                      {{"raw", "{\"jsonrpc\":\"2.0\",\"method\":\"n\"}\f\n"}},
                      {{"text", "ok"}},
                      {{"send", notification}}};
  json scenario = on_tool_call(steps);
  // The initialize reply sits behind the same kind of noise and notification as the call's reply.
  scenario["on"]["initialize"] = {
      {{"noise", 50}}, {{"send", notification}}, {{"noise", 50}}, {{"result", json::object()}}};
  // The scenario's stderr option of 3'000'000 is set, and the call must still succeed with it.
  scenario["stderr"] = 3'000'000;
  auto result = call(scenario);
  ASSERT_TRUE(result) << result.error().message;
  EXPECT_EQ(*result, "ok");
}

// Every message is compact JSON with sorted keys, one per line: initialize with id 1, the
// initialized notification without an id, then tools/call with id 2.
TEST_F(McpClientTest, SendsCompactSortedMessages) {
  std::string record = dir.file("received.log");
  // The fake answers initialize with an error, yet the call still goes on to the tool.
  json scenario = {{"record", record}, {"on", {{"initialize", {{{"error", {{"code", 1}}}}}}}}};
  config::ServerConfig server = fake_mcp_server(scenario);
  server.env = {{"V", "${CALLER}-x"}};
  // Args expand through the server env, which expands through the caller env: "v-${V}" becomes
  // "v-c-x", and strings nested in arrays expand too.
  config::Node node =
      mcp_node({{"z", "v-${V}"}, {"n", 3}, {"text", "ignored"}, {"deep", {"${CALLER}", 1.5}}});
  // The input replaces the args member named by input_key ("ignored" is dropped) and is not itself
  // expanded, so its ${V} stays literal.
  node.input_key = "text";
  auto result = call(server, node, "in ${V} \"q\"\n", {{"CALLER", "c"}});
  ASSERT_TRUE(result) << result.error().message;
  EXPECT_EQ(*result, R"({"deep":["c",1.5],"n":3,"text":"in ${V} \"q\"\n","z":"v-c-x"})");
  EXPECT_EQ(
      read_all(record),
      R"({"id":1,"jsonrpc":"2.0","method":"initialize","params":{"capabilities":{},)"
      R"("clientInfo":{"name":"ravlo-core","version":"0.1.0"},"protocolVersion":"2024-11-05"}})"
      "\n"
      R"({"jsonrpc":"2.0","method":"notifications/initialized"})"
      "\n"
      R"({"id":2,"jsonrpc":"2.0","method":"tools/call","params":{"arguments":)"
      R"({"deep":["c",1.5],"n":3,"text":"in ${V} \"q\"\n","z":"v-c-x"},"name":"echo"}})"
      "\n");

  // Args that are not an object (array, string or null) give way to the input alone, which the
  // echo tool returns under "content".
  for (json args : {json::array({"a"}), json("s"), json(nullptr)}) {
    auto plain = call(fake_mcp_server(json::object()), mcp_node(args));
    ASSERT_TRUE(plain) << plain.error().message;
    EXPECT_EQ(*plain, R"({"content":"in"})") << args;
  }
}

// The server sees the ambient environment, the caller's variables and its own env, and its own env
// wins on a shared name (SHADOWED reads "server").
TEST_F(McpClientTest, ServerEnvironmentAndCommandWords) {
  test::ScopedEnv ambient("RAVLO_TEST_AMBIENT", "amb");
  std::string scenario_file = dir.write(
      "scenario.json", on_tool_call({{{"text",
                                       "{env[TOKEN]}|{env[CALLER]}|{env[RAVLO_TEST_AMBIENT]}|"
                                       "{env[SHADOWED]}|{argv}"}}})
                           .dump());
  config::ServerConfig server;
  // Command words split as in a shell, quotes keeping "two words" together and #comment dropped;
  // ${TOKEN} in a word expands from the server env to t-c.
  server.command = config::CommandValue(
      fmt::format("python3 '{}' @{} \"two words\" ${{CALLER}} ${{TOKEN}} #comment", kFakeMcpServer,
                  scenario_file));
  server.env = {{"TOKEN", "t-${CALLER}"}, {"SHADOWED", "server"}};
  auto result = call(server, mcp_node(), "in", {{"CALLER", "c"}, {"SHADOWED", "caller"}});
  ASSERT_TRUE(result) << result.error().message;
  EXPECT_EQ(*result, R"(t-c|c|amb|server|["two words", "c", "t-c"])");
}

// When verbose, each non-JSON line goes to stderr trimmed of surrounding blanks, while empty lines
// are not echoed.
TEST_F(McpClientTest, VerboseServerEchoesItsNoise) {
  config::ServerConfig server = fake_mcp_server(
      on_tool_call({{{"raw", "  padded\tline \n\n"}}, {{"noise", 2}}, {{"text", "ok"}}}));
  server.verbose = true;
  std::string err = test::capture_stderr([&] { EXPECT_EQ(call(server), "ok"); });
  EXPECT_EQ(err,
            "[ravlo] MCP server stdout (non-JSON): padded\tline\n"
            "[ravlo] MCP server stdout (non-JSON): log line 0\n"
            "[ravlo] MCP server stdout (non-JSON): log line 1\n");

  server.verbose = false;
  EXPECT_EQ(test::capture_stderr([&] { EXPECT_EQ(call(server), "ok"); }), "");

  // All 51 noise lines are echoed, the last one too, before the call fails.
  server = fake_mcp_server(on_tool_call({{{"noise", 51}}}));
  server.verbose = true;
  err = test::capture_stderr([&] { EXPECT_FALSE(call(server)); });
  EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 51);
  EXPECT_TRUE(err.ends_with("(non-JSON): log line 50\n"));
}

// The fake sleeps 30 seconds after answering, so the call returning with the pid already reaped
// shows that the client ends the server itself.
TEST_F(McpClientTest, ServerIsEndedAndReapedBeforeTheCallReturnsHoweverItEnds) {
  std::string pid_file = dir.file("pid");
  auto result =
      call({{"pid", pid_file}, {"on", {{"tools/call", {{{"text", "x"}}, {{"sleep", 30}}}}}}});
  ASSERT_TRUE(result);
  EXPECT_TRUE(is_reaped(read_pid_file(pid_file)));

  // A failure after the handshake.
  std::remove(pid_file.c_str());
  // An unset variable in args fails only after the server has started, so the reaping check covers
  // a failure after the handshake.
  config::Node node = mcp_node({{"a", "${RAVLO_TEST_NOPE}"}});
  auto failed = call(fake_mcp_server({{"pid", pid_file}}), node);
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().message, "Missing pipe variable: RAVLO_TEST_NOPE");
  EXPECT_TRUE(is_reaped(read_pid_file(pid_file)));
}

// A server may be ended at the deadline before it has even started up, so nothing here waits
// for a server to tell its pid: what it leaves behind is looked for instead. The upper bound on
// the time taken tells the deadline from the deaf server's own end, which is far later.
TEST_F(McpClientTest, HangingServerIsEndedAtTheDeadline) {
  // The deaf server and its job carry this variable.
  const std::string mark_name = "RAVLO_TEST_DEAF_SERVER", mark = mark_name + "=" + dir.path();
  // The fake answers the handshake but never answers tools/call.
  json scenario = {{"on", {{"tools/call", {{{"hang", true}}}}}}};
  // Deaf to SIGTERM and to the end of its input, with a job of its own: killed after the grace.
  config::ServerConfig deaf;
  // The shell ignores SIGTERM, starts a background sleeper, answers one line with an initialize
  // result, then execs another sleeper, so both the server and its job outlive a plain terminate.
  deaf.command = config::CommandValue(std::vector<std::string>{
      "/bin/sh", "-c",
      "trap '' TERM; " + test::kSleepPastGuards +
          R"( & read line; echo '{"jsonrpc":"2.0","id":1,"result":{}}'; exec )" +
          test::kSleepPastGuards});
  deaf.env = {{mark_name, dir.path()}};
  // Each server must fail as a timeout no sooner than the 300 ms deadline and well before the hang
  // guard, with no child process left.
  for (const config::ServerConfig& server : {fake_mcp_server(scenario), deaf}) {
    auto start = platform::now_instant();
    auto result = call(server, mcp_node(), "in", {}, start + 300ms);
    auto took = platform::now_instant() - start;
    ASSERT_FALSE(result);
    EXPECT_TRUE(result.error().timed_out);
    EXPECT_GE(took, 300ms);
    EXPECT_LT(took, test::kHangGuard);
    EXPECT_TRUE(test::has_no_children());  // ended and reaped before the call returned
  }
  // The deaf server's background job is not a direct child, so this waits for every process
  // carrying the mark to end instead of checking once.
  EXPECT_TRUE(test::wait_until([&] { return test::processes_with_env(mark).empty(); },
                               "the deaf server's job to end"));
}

TEST_F(McpClientTest, FloodingServerIsAbandonedAtTheDeadlineAllTheSame) {
  // Each floods standard output for ever without answering: blank lines (skipped uncounted) and
  // notifications (discarded, each read with its own budget). Only the deadline can end the call.
  const std::string floods[] = {
      "yes ''",
      R"(yes '{"jsonrpc":"2.0","method":"notifications/progress"}')",
  };
  // Neither flood sends a reply or a noise line, so only the 300 ms deadline can stop the call,
  // and it must still end as a timeout with no children left.
  for (const auto& flood : floods) {
    config::ServerConfig server;
    server.command = config::CommandValue(std::vector<std::string>{"/bin/sh", "-c", flood});
    auto start = platform::now_instant();
    auto result = call(server, mcp_node(), "in", {}, start + 300ms);
    ASSERT_FALSE(result) << flood;
    EXPECT_TRUE(result.error().timed_out) << flood << ": " << result.error().message;
    EXPECT_TRUE(test::has_no_children()) << flood;
  }
}

// Entries with an empty or non-string name and entries that are not objects are dropped; a
// non-string description is treated as absent, while an empty one is kept.
TEST_F(McpClientTest, ListingPagesThroughCursors) {
  std::string record = dir.file("received.log");
  const json page1 = {{"tools", {{{"name", "a"}, {"description", "first"}}, {{"name", "b"}}}},
                      {"nextCursor", "c1"}};
  const json page2 = {{"tools",
                       {{{"name", ""}},
                        {{"name", 5}},
                        "loose",
                        {{"name", "c"}, {"description", 7}},
                        {{"name", "d"}, {"description", ""}}}},
                      {"nextCursor", ""}};
  const json page3 = {{"tools", "none"}, {"nextCursor", 5}};
  // Builds a well-formed reply with a given id whose tool "x" must never appear in the result.
  auto reply_to = [](json id) {
    return json{
        {"send", {{"jsonrpc", "2.0"}, {"id", id}, {"result", {{"tools", {{{"name", "x"}}}}}}}}};
  };
  // A request of the server's own is no reply, whatever its id and members.
  const json server_request = {{"jsonrpc", "2.0"},
                               {"id", 3},
                               {"method", "ping"},
                               {"result", {{"tools", {{{"name", "not a reply"}}}}}}};
  // On the second page, replies with ids 99, 3.0, "3" or null, a notification, a request of the
  // server's own, a bare id-3 message without result or error, and 50 noise lines all pass before
  // the real reply with id 3.
  json scenario = {{"record", record},
                   {"on",
                    {{"tools/list",
                      {{"pages",
                        {{{{"result", page1}}},
                         {reply_to(99),
                          reply_to(3.0),
                          reply_to("3"),
                          reply_to(nullptr),
                          {{"send", {{"jsonrpc", "2.0"}, {"method", "notifications/message"}}}},
                          {{"send", server_request}},
                          {{"send", {{"jsonrpc", "2.0"}, {"id", 3}}}},
                          {{"noise", 50}},
                          {{"result", page2}}},
                         {{{"result", page3}}}}}}}}}};
  // page3's nextCursor is not a string and its tools member is not an array, so listing stops
  // there and adds nothing.
  auto tools = list_mcp_tools("fake", {{"fake", fake_mcp_server(scenario)}}, {});
  ASSERT_TRUE(tools) << tools.error().message;
  EXPECT_EQ(*tools, (std::vector<McpToolInfo>{{"a", "first"}, {"b", {}}, {"c", {}}, {"d", ""}}));
  std::string sent = read_all(record);
  // Cuts off the handshake so that only the listing requests are compared.
  sent = sent.substr(sent.find("notifications/initialized"));
  // The first request has empty params; each later one carries the previous page's cursor, the
  // empty string "" included, with ids counting on from 2.
  EXPECT_EQ(sent,
            "notifications/initialized\"}\n"
            R"({"id":2,"jsonrpc":"2.0","method":"tools/list","params":{}})"
            "\n"
            R"({"id":3,"jsonrpc":"2.0","method":"tools/list","params":{"cursor":"c1"}})"
            "\n"
            R"({"id":4,"jsonrpc":"2.0","method":"tools/list","params":{"cursor":""}})"
            "\n");
}

TEST_F(McpClientTest, ListingFailuresAndEmptyListing) {
  auto list = [](const json& pages) {
    return list_mcp_tools("fake", {{"fake", fake_mcp_server({{"on", {{"tools/list", pages}}}})}},
                          {});
  };
  // A result with no tools member, or a null result, lists nothing and is not an error.
  auto empty = list({{{"result", json::object()}}});
  ASSERT_TRUE(empty) << empty.error().message;
  EXPECT_TRUE(empty->empty());
  auto null_result = list({{{"result", nullptr}}});
  ASSERT_TRUE(null_result) << null_result.error().message;
  EXPECT_TRUE(null_result->empty());

  const json first = {{"result", {{"tools", {{{"name", "a"}}}}, {"nextCursor", "n"}}}};
  auto page = [](const char* cursor) {
    return json::array({{{"result", {{"nextCursor", cursor}}}}});
  };
  struct Case {
    json pages;
    std::string error;
  };
  // An error on a later page fails the whole listing; a cursor seen before on any earlier page,
  // not only the last one, ends the listing with an error rather than asking again.
  const Case cases[] = {
      {{{"pages", {{first}, {{{"error", {{"code", 7}}}}}}}}, R"(MCP tools/list error: {"code":7})"},
      {{{{"error", nullptr}}}, "MCP tools/list error: null"},
      {{{{"raw", "{\"jsonrpc\":1}\f\n"}}},
       "Malformed json-rpc from MCP server: trailing characters at line 1 column 14"},
      {{{{"noise", 51}}}, "MCP server emitted 51 non-JSON lines"},
      {{{{"raw", "{\"jsonrpc\":\"2.0\",\"id\":2e999,\"result\":{}}\n"}}},
       "Unreadable json-rpc from MCP server: number out of range at line 1 column 27"},
      {{{{"crash", true}}}, "EOF reached before receiving valid JSON-RPC"},
      {page("same"), R"(MCP tools/list error: the server repeated the cursor "same")"},
      {{{"pages", {page("c1"), page("c2\n"), page("c1")}}},
       R"(MCP tools/list error: the server repeated the cursor "c1")"},
  };
  for (const auto& c : cases) {
    auto result = list(c.pages);
    ASSERT_FALSE(result) << c.pages;
    EXPECT_EQ(result.error().message, c.error);
  }
  // An empty registry fails the lookup before any server is started.
  auto unknown = list_mcp_tools("nope", {}, {});
  ASSERT_FALSE(unknown);
  EXPECT_EQ(unknown.error().message, "MCP server 'nope' not found in servers registry.");
}

}  // namespace
}  // namespace ravlo::mcp
