// MCP nodes through the pipe engine, against the scripted fake server.
#include <gtest/gtest.h>

#include <chrono>

#include "platform/clock.h"
#include "support/fake_mcp.h"
#include "support/pipe_fixture.h"

namespace ravlo::orchestrator {
namespace {

using namespace std::chrono_literals;
using nlohmann::json;
using Records = std::vector<NodeRecord>;

class McpNode : public test::PipeTest {
 protected:
  static config::ServerMap fake(const json& scenario) {
    return {{"fake", test::fake_mcp_server(scenario)}};
  }
  static config::Node mcp(json args = json::array(), std::optional<std::string> tool = "echo") {
    config::Node n;
    n.node_type = "mcp";
    n.server = "fake";
    n.tool = std::move(tool);
    n.args = std::move(args);
    return n;
  }
};

TEST_F(McpNode, ResultBecomesTheTextAndVariablesReachTheArguments) {
  config::Pipe p = pipe_of({mcp({{"tag", "${TAG}"}}), node("tr", {"a-z", "A-Z"})});
  p.vars = config::StringMap{{"TAG", "t1"}};
  json steps = {{{"send", {{"jsonrpc", "2.0"}, {"method", "notifications/tools/list_changed"}}}},
                {{"text", "{arguments}"}}};
  auto r = run_pipe(p, fake(test::on_tool_call(steps)), "in ${TAG}");
  const std::string echoed = R"({"content":"in ${TAG}","tag":"t1"})";
  EXPECT_EQ(r.output, R"({"CONTENT":"IN ${TAG}","TAG":"T1"})");
  ASSERT_EQ(r.records.size(), 2u);
  EXPECT_EQ(r.records[0], (json{{"node", "mcp:fake/echo"},
                                {"input_size", 9},
                                {"output_size", echoed.size()},
                                {"delta", int(echoed.size()) - 9}}));
}

TEST_F(McpNode, EmptyResultEmptiesTheText) {
  auto r = run_pipe(pipe_of({mcp()}), fake(test::on_tool_call({{{"text", ""}}})), "in");
  EXPECT_EQ(r.output, "");
  EXPECT_EQ(
      r.records,
      (Records{{{"node", "mcp:fake/echo"}, {"input_size", 2}, {"output_size", 0}, {"delta", -2}}}));
}

// An error reply, and a result the tool marked as its error, fail the node alike.
TEST_F(McpNode, ErrorsEndTheRunUnlessTheNodeIsOptional) {
  const json refused = {
      {"content", {{{"type", "text"}, {"text", "MCP error -32602: a is no number"}}}},
      {"isError", true}};
  struct Case {
    json reply;
    std::string error;
  } cases[] = {
      {{{"error", {{"code", 1}}}}, "MCP tool error: {\"code\":1}"},
      {{{"result", refused}},
       "MCP tool 'echo' on server 'fake' reported an error: MCP error -32602: a is no number"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.error);
    const json scenario = test::on_tool_call({c.reply});
    auto r = run_pipe(pipe_of({mcp(), node("tr", {"a-z", "A-Z"})}), fake(scenario), "in");
    EXPECT_EQ(r.output, "--- [Morvane: MCP Error] ---\n" + c.error);
    EXPECT_EQ(r.records, (Records{{{"node", "mcp:fake/echo"}, {"error", c.error}}}));
    EXPECT_TRUE(r.failed);

    config::Node optional = mcp();
    optional.optional = true;
    r = run_pipe(pipe_of({optional, node("tr", {"a-z", "A-Z"})}), fake(scenario), "in");
    EXPECT_EQ(r.output, "IN");
    EXPECT_FALSE(r.failed);
    EXPECT_EQ(r.records.front(), (json{{"node", "mcp:fake/echo"}, {"error", c.error}}));
  }

  // A mark of another kind than true marks nothing.
  json unmarked = refused;
  unmarked["isError"] = "true";
  auto r = run_pipe(pipe_of({mcp()}), fake(test::on_tool_call({{{"result", unmarked}}})), "in");
  EXPECT_EQ(r.output, "MCP error -32602: a is no number");
  EXPECT_FALSE(r.failed);

  r = run_pipe(pipe_of({mcp()}), {}, "in");
  EXPECT_EQ(r.output,
            "--- [Morvane: MCP Error] ---\nMCP server 'fake' not found in servers registry.");
}

TEST_F(McpNode, HangingServerTimesOutAtTheNodeDeadline) {
  config::Node hanging = mcp();
  hanging.timeout = 0.3;
  json scenario = {{"on", {{"tools/call", {{{"hang", true}}}}}}};
  config::ServerMap servers = fake(scenario);  // finding the interpreter takes time
  auto start = platform::now_instant();
  auto r = run_pipe(pipe_of({hanging}), servers, "in");
  auto took = platform::now_instant() - start;
  EXPECT_EQ(r.output, "--- [Morvane: Timeout] ---\nMCP node fake/echo exceeded 0.3s.");
  EXPECT_EQ(r.records, (Records{{{"node", "mcp:fake/echo"}, {"error", "Timeout"}}}));
  EXPECT_TRUE(r.failed);
  EXPECT_GE(took, 300ms);
  // Ended with the call, maybe before it had started up: no pid of its own is waited for.
  EXPECT_TRUE(test::has_no_children());
}

}  // namespace
}  // namespace ravlo::orchestrator
