// One `ravlo serve` process under a long burst of mixed requests keeps its descriptors, children
// and memory flat and answers every line; a request line of 64 MiB is answered whole.
#include <gtest/gtest.h>

#include <chrono>
#include <nlohmann/json.hpp>
#include <string>

#include "support/fake_mcp.h"
#include "support/serve_box.h"
#include "support/wait.h"

namespace ravlo::test {
namespace {

using nlohmann::json;

const std::string kPipes = R"({"pipes": [
  {"name": "ok", "nodes": [{"cmd": "cat"}]},
  {"name": "fails", "nodes": [{"cmd": "false"}]},
  {"name": "slow", "nodes": [{"cmd": "sleep", "args": ["5"], "timeout": 0.05}]}
]})";

struct Exchange {
  std::string request, response;
};

// Request `id` of a block of a hundred: 40 listings, 15 runs that succeed, 10 that fail, 1 that
// times out, 14 lines that are no JSON, 20 unknown methods. Every line draws one answer.
Exchange exchange_for(int id, const std::string& tool_list) {
  int slot = id % 100;
  if (slot < 40) return {rpc(id, "tools/list"), tool_list};
  if (slot < 55) {
    std::string input = "line " + std::to_string(id) + "\n";
    return {tool_call(id, "pipe_run", {{"pipe_name", "ok"}, {"input_text", input}}),
            tool_result(id, input)};
  }
  if (slot < 65)
    return {tool_call(id, "pipe_run", {{"pipe_name", "fails"}, {"input_text", "x"}}),
            tool_error_result(id, "Error in node false: exit status 1")};
  if (slot < 66)
    return {tool_call(id, "pipe_run", {{"pipe_name", "slow"}, {"input_text", "x"}}),
            tool_error_result(id, "--- [Morvane: Timeout] ---\nNode sleep exceeded 0.05s.")};
  if (slot < 80) {
    static const std::pair<const char*, const char*> bad[] = {
        {"", "EOF while parsing a value at line 1 column 0"},
        {"{", "EOF while parsing an object at line 1 column 1"},
        {"nope", "expected ident at line 1 column 2"},
    };
    const auto& [line, message] = bad[slot % 3];
    return {line, error_line(nullptr, -32700, std::string("Parse error: ") + message)};
  }
  std::string method = "method/" + std::to_string(id);
  return {rpc(id, method), error_line(id, -32601, "Method not found: " + method)};
}

struct Sample {
  std::size_t descriptors, children, resident_kib;
};

Sample sample(pid_t pid) {
  return {open_descriptors(pid), child_processes(pid), resident_kib(pid)};
}

// Under AddressSanitizer a small quarantine, so that freed memory comes back and the resident
// size shows what the server really keeps.
struct ReliabilityBox : ServeBox {
  ReliabilityBox() {
    pipes(kPipes);
    env["ASAN_OPTIONS"] = "quarantine_size_mb=4";
  }
};

TEST(ServeReliability, BurstOfTenThousandRequestsLeavesNothingBehind) {
  constexpr int kRequests = 10000, kBlock = 100;
  ReliabilityBox box;
  ServeSession server(box.serve());
  const std::string tool_list = server.request(rpc(0, "tools/list"));
  ASSERT_TRUE(tool_list.starts_with(R"({"id":0,"jsonrpc":"2.0","result":{"tools":[)")) << tool_list;
  auto list_for = [&](int id) {
    std::string line = tool_list;
    return line.replace(0, 7, R"({"id":)" + std::to_string(id));
  };

  int wrong = 0;
  std::string first_wrong;
  Sample early{}, late{};
  for (int start = 1; start <= kRequests; start += kBlock) {
    std::string lines;
    std::vector<std::string> expected;
    for (int id = start; id < start + kBlock; ++id) {
      Exchange e = exchange_for(id, list_for(id));
      lines += e.request + "\n";
      expected.push_back(std::move(e.response));
    }
    ASSERT_TRUE(server.send(lines));
    for (const std::string& want : expected) {
      std::optional<std::string> got = server.next_line();
      ASSERT_TRUE(got.has_value()) << "no answer after request " << start;
      if (*got != want && wrong++ == 0) first_wrong = "got " + *got + "\nwant " + want;
    }
    // The server is idle here, waiting for the next block.
    if (start == 5 * kBlock + 1) early = sample(server.pid());
    if (start + kBlock > kRequests) late = sample(server.pid());
  }
  EXPECT_EQ(wrong, 0) << first_wrong;
  EXPECT_EQ(early.children, 0u);
  EXPECT_EQ(late.children, 0u);
  EXPECT_EQ(late.descriptors, early.descriptors);
  EXPECT_LT(late.resident_kib, early.resident_kib + 32 * 1024)
      << "early " << early.resident_kib << " KiB, late " << late.resident_kib << " KiB";
  EXPECT_EQ(server.finish(), 0);
  EXPECT_EQ(server.err(), "");
  EXPECT_EQ(server.rest(), "");
}

json mcp_pipe(const std::string& name, const std::string& server, json node = json::object()) {
  node["type"] = "mcp";
  node["server"] = server;
  node["tool"] = "t";
  return {{"name", name}, {"nodes", json::array({node})}};
}

// Each run starts an MCP server (a Python fake) for one call; none may stay behind, also when
// the call was abandoned at its time-out and the server ends only once its input is closed.
TEST(ServeReliability, McpNodeRunsLeaveNoChildren) {
  ServeBox box;
  json hang = on_tool_call(json::array({{{"hang", true}}}));
  json config = {{"servers",
                  {{"fake", {{"command", fake_mcp_command(json::object())}}},
                   {"stuck", {{"command", fake_mcp_command(hang)}}}}},
                 {"pipes", json::array({mcp_pipe("m", "fake"),
                                        mcp_pipe("h", "stuck", {{"timeout", 0.2}})})}};
  box.pipes(config.dump());
  ServeSession server(box.serve());
  server.request(rpc(0, "prompts/list"));
  const Sample before = sample(server.pid());
  auto run = [&](int id) {
    return server.request(
        tool_call(id, "pipe_run", {{"pipe_name", "m"}, {"input_text", "x"}}));
  };
  // A finished MCP server may be reaped, and its standard error closed, just after the answer.
  auto settled = [&] {
    Sample now{};
    EXPECT_TRUE(wait_until(
        [&] {
          now = sample(server.pid());
          return now.children == 0 && now.descriptors == before.descriptors;
        },
        "the server to reap its MCP servers and close their descriptors"));
    return now;
  };
  const std::string first = run(1);
  ASSERT_EQ(first.find("Morvane"), std::string::npos) << first;
  for (int id = 2; id <= 30; ++id) {
    std::string want = first;
    EXPECT_EQ(run(id), want.replace(6, 1, std::to_string(id)));
  }
  for (int id = 31; id <= 35; ++id)
    EXPECT_EQ(server.request(tool_call(id, "pipe_run", {{"pipe_name", "h"}, {"input_text", "x"}})),
              tool_error_result(id, "--- [Morvane: Timeout] ---\nMCP node stuck/t exceeded 0.2s."));
  Sample after = settled();
  EXPECT_EQ(before.children, 0u);
  EXPECT_EQ(after.children, 0u);
  EXPECT_EQ(after.descriptors, before.descriptors);
  EXPECT_EQ(server.finish(), 0);
}

TEST(ServeReliability, RequestLineOf64MiBIsAnsweredWhole) {
  ReliabilityBox box;
  // The text as it stands inside a JSON string, written once: a library dump of 64 MiB would
  // cost this test more than the server's whole work.
  std::string escaped;
  escaped.reserve(64 << 20);
  while (escaped.size() < (64u << 20)) escaped += "the quick brown fox jumps over the lazy dog\\n";
  const std::string request =
      R"({"jsonrpc":"2.0","id":1,"method":"tools/call","params":{"name":"pipe_run",)"
      R"("arguments":{"pipe_name":"ok","input_text":")" + escaped + R"("}}})" "\n";
  const std::string expected =
      R"({"id":1,"jsonrpc":"2.0","result":{"content":[{"text":")" + escaped + R"(","type":"text"}]}})";
  ServeSession server(box.serve());
  ASSERT_TRUE(server.send(request + rpc(2, "prompts/list") + "\n"));
  std::optional<std::string> answer = server.next_line(std::chrono::seconds(120));
  ASSERT_TRUE(answer.has_value());
  EXPECT_EQ(answer->size(), expected.size());
  EXPECT_TRUE(*answer == expected) << answer->substr(0, 200);
  std::optional<std::string> next = server.next_line();
  ASSERT_TRUE(next.has_value());
  EXPECT_TRUE(next->starts_with(R"({"id":2,"jsonrpc":"2.0","result":{"prompts")")) << *next;
  EXPECT_EQ(server.finish(), 0);
}

}  // namespace
}  // namespace ravlo::test
