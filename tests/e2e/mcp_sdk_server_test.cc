// The MCP client against a real server built on the official TypeScript SDK, which answers
// with its own protocol version and sends notifications of its own. scripts/setup installs the
// SDK with npm; without node or the installed SDK the test is skipped.
#include <gtest/gtest.h>

#include <filesystem>

#include "support/run_binary.h"

namespace ravlo::test {
namespace {

const std::string kServerDir = std::string(RAVLO_FIXTURES) + "/sdk_server";

TEST(McpSdkServer, ListsAndCallsToolsThroughCommandsAndPipes) {
  if (!std::filesystem::exists(kServerDir + "/node_modules/@modelcontextprotocol/sdk") ||
      !std::filesystem::exists("/usr/bin/node"))
    GTEST_SKIP() << "the MCP SDK is not installed (scripts/setup --sanitize installs it)";
  TempDir dir;
  dir.write("pipes.json", R"({"servers": {"sdk": {"command": ["node", ")" + kServerDir +
                              R"(/server.mjs"]}},
    "pipes": [{"name": "m", "nodes": [{"type": "mcp", "server": "sdk", "tool": "shout"},
                                      {"type": "mcp", "server": "sdk", "tool": "count"}]},
              {"name": "sum", "nodes": [{"type": "mcp", "server": "sdk", "tool": "get-sum",
                                         "args": {"a": "one", "b": "two"}}]}]})");

  RunResult listing = run_ravlo(dir, {"tool", "sdk", "--list-tools"});
  EXPECT_EQ(listing.status, 0) << listing.err;
  EXPECT_EQ(listing.out,
            "Tools on server 'sdk':\n  - shout: Upper-cases the content\n  - count\n  - get-sum\n");

  RunResult call = run_ravlo(dir, {"tool", "sdk", "shout"}, "hello sdk");
  EXPECT_EQ(call.status, 0) << call.err;
  EXPECT_EQ(call.out, "HELLO SDK\n");

  RunResult pipe = run_ravlo(dir, {"run", "m"}, "hello pipe");
  EXPECT_EQ(pipe.status, 0) << pipe.err;
  EXPECT_EQ(pipe.out, "10\n");

  // Strings where numbers belong: the server's own error result fails the node and the command.
  RunResult refused = run_ravlo(dir, {"run", "sum"}, "x");
  EXPECT_EQ(refused.status, 1) << refused.err;
  EXPECT_TRUE(
      refused.out.starts_with("--- [Morvane: MCP Error] ---\nMCP tool 'get-sum' on server "
                              "'sdk' reported an error: MCP error -32602"))
      << refused.out;
  RunResult called = run_ravlo(dir, {"tool", "sdk", "get-sum", "-a", "a=1", "-a", "b=2"}, "x");
  EXPECT_EQ(called.status, 1) << called.err;
  EXPECT_TRUE(called.out.starts_with("MCP error -32602")) << called.out;
}

}  // namespace
}  // namespace ravlo::test
