// `ravlo tool`: listings and calls of a scripted MCP server through the built binary.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <regex>

#include "support/children.h"
#include "support/fake_mcp.h"
#include "support/run_binary.h"

namespace ravlo::test {
namespace {

using nlohmann::json;

// A pipes.json whose server "fake" follows `scenario`.
void write_config(const TempDir& dir, const json& scenario) {
  // The configuration has no pipes and a single server "fake", launched by fake_mcp_command for
  // `scenario`. Each call overwrites pipes.json, so a test can change the scenario between runs in
  // one directory.
  json config = {{"pipes", json::array()},
                 {"servers", {{"fake", {{"command", fake_mcp_command(scenario)}}}}}};
  dir.write("pipes.json", config.dump());
}

// Builds {"on": {method: steps}}, giving the fake server its answers for that one method.
json on(const char* method, json steps) { return {{"on", {{method, std::move(steps)}}}}; }

TEST(ToolCommand, ListsTools) {
  TempDir dir;
  json tools = {{{"name", "a"}, {"description", "first one"}},
                {{"name", "b"}, {"description", " \t"}},
                {{"name", "c"}}};
  // The expected listing puts a description after a colon, and leaves it off when it is only
  // whitespace (b) or absent (c). The extra name "ignored" and the standard input do not change
  // the listing.
  write_config(dir, on("tools/list", {{{"result", {{"tools", tools}}}}}));
  RunResult r = run_ravlo(dir, {"tool", "fake", "ignored", "--list-tools"}, "never read");
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, "Tools on server 'fake':\n  - a: first one\n  - b\n  - c\n");
  EXPECT_EQ(r.err, "");

  // With an empty scenario the expected output says there are no tools. With -v, standard error
  // holds one latency line with two decimals.
  write_config(dir, json::object());
  r = run_ravlo(dir, {"tool", "fake", "--list-tools", "-v"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, "No tools found on server 'fake'.\n");
  EXPECT_TRUE(std::regex_match(r.err, std::regex(R"(\[ravlo:tool\] Latency: \d+\.\d\dms\n)")))
      << r.err;
}

TEST(ToolCommand, CallsATool) {
  TempDir dir;
  write_config(dir, json::object());  // the server answers with the arguments it got
  struct Case {
    std::vector<std::string> args;
    std::string out;
  };
  // In the first case, "k=v=w" splits at its first '=', "skipped" has no '=' and is left out, a
  // repeated key keeps its last value, and "content" holds the standard input rather than the -a
  // value. The second case moves the input to the key "text" with --input-key and expands ${HOME}
  // to the sandbox home.
  const Case cases[] = {
      {{"-a", "k=v=w", "-a", "skipped", "-a", "n=1", "-a", "n=2", "-a", "content=replaced"},
       R"({"content":"hello","k":"v=w","n":"2"})"
       "\n"},
      {{"--input-key", "text", "-a", "text=replaced", "-a", "home=${HOME}"},
       R"({"home":")" + dir.path("home") + R"(","text":"hello"})" + "\n"},
  };
  for (const auto& c : cases) {
    std::vector<std::string> args{"tool", "fake", "echo"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    RunResult r = run_ravlo(dir, args, "hello");
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, c.out);
    EXPECT_EQ(r.err, "");
  }

  dir.write("input.txt", "from file");
  // With --input-file the content comes from the file, and no standard input is given.
  RunResult r = run_ravlo(dir, {"tool", "fake", "echo", "--input-file", "input.txt", "-v"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, R"({"content":"from file"})"
                   "\n");
  EXPECT_TRUE(std::regex_match(r.err, std::regex(R"(\[ravlo:tool\] Latency: \d+\.\d\dms\n)")))
      << r.err;
  EXPECT_FALSE(std::filesystem::exists(dir.path(".pipe_telemetry.jsonl")));  // tool calls record nothing
}

// The server's own error is printed as its text; the status says it is one.
TEST(ToolCommand, AResultMarkedAsTheToolsErrorEndsWithStatusOne) {
  TempDir dir;
  struct Case {
    json marked;
    int status;
  };
  // Only the JSON boolean true as isError ends with status 1. false, the string "true" and an
  // absent field end with 0, and the text is printed the same in every case.
  const Case cases[] = {{true, 1}, {false, 0}, {"true", 0}, {nullptr, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.marked.dump());
    json result = {{"content", {{{"type", "text"}, {"text", "bad input"}}}}};
    // A null `marked` stands for leaving isError out of the result.
    if (!c.marked.is_null()) result["isError"] = c.marked;
    write_config(dir, on("tools/call", {{{"result", result}}}));
    RunResult r = run_ravlo(dir, {"tool", "fake", "t"}, "in");
    EXPECT_EQ(r.status, c.status);
    EXPECT_EQ(r.out, "bad input\n");
    EXPECT_EQ(r.err, "");
  }
}

// A server that never answers is given up at a node's time-out, and ended as a node ends it.
TEST(ToolCommand, SilentServerIsGivenUpAtTheNodeTimeOut) {
  TempDir dir;
  // `mark` is the exact NAME=path entry the server gets through "env", so processes_with_env(mark)
  // finds this test's server process and no other.
  const std::string mark_name = "RAVLO_TEST_SILENT_SERVER", mark = mark_name + "=" + dir.path();
  json config = {{"servers",
                  {{"silent",
                    {{"command", {"/bin/sh", "-c", "exec " + kSleepPastGuards}},
                     {"env", {{mark_name, dir.path()}}}}}}}};
  dir.write("pipes.json", config.dump());
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"tool", "silent", "--list-tools"}, {"tool", "silent", "t"}}) {
    SCOPED_TRACE(args.back());
    // A limit of 300 ms appears as 0.3s in the message, and the listing and the call both give up
    // at it.
    RunResult r = run_ravlo(dir, args, "in", {{"PIPE_NODE_TIMEOUT_MS", "300"}});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err,
              "ravlo: tool error: MCP server 'silent' did not answer within 0.3s "
              "(PIPE_NODE_TIMEOUT_MS).\n");
    // The test passes only once the server process itself is gone, not merely abandoned.
    EXPECT_TRUE(wait_until([&] { return processes_with_env(mark).empty(); },
                           "the silent server to be ended"));
  }
}

TEST(ToolCommand, OutputEndsWithOneLineFeed) {
  TempDir dir;
  // An empty text gets one line feed, a text ending in one is left as is, and blank lines at the
  // end are kept.
  for (auto [text, out] : {std::pair{"", "\n"}, {"done\n", "done\n"}, {"a\n\n", "a\n\n"}}) {
    write_config(dir, on("tools/call", {{{"text", text}}}));
    RunResult r = run_ravlo(dir, {"tool", "fake", "t"});  // an empty input is still sent
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, out);
  }
}

TEST(ToolCommand, LargeReplyCostsAboutTwiceItsSizeInMemory) {
  // A shell server, whose own memory stays small: its reply is one text element of `size`
  // letters.
  auto peak_kb = [](std::size_t size) {
    TempDir dir;
    // The shell reads one line and answers with id 1, then reads two more lines. It then writes
    // the id 2 reply, whose text is `size` letters produced from /dev/zero by tr, so the server
    // never holds the text.
    std::string script =
        R"(read a; echo '{"jsonrpc":"2.0","id":1,"result":{}}'; read b; read c; )"
        R"(printf '{"jsonrpc":"2.0","id":2,"result":{"content":[{"type":"text","text":"'; )"
        "head -c " + std::to_string(size) + R"( /dev/zero | tr '\0' a; printf '"}]}}\n')";
    json config = {{"servers", {{"fake", {{"command", {"/bin/sh", "-c", script}}}}}}};
    dir.write("pipes.json", config.dump());
    // The arguments become the fixture script, the path for the peak figure, the ravlo binary,
    // then the tool command.
    Invocation call = ravlo_invocation(dir, {dir.path("peak"), RAVLO_BINARY, "tool", "fake", "t"});
    call.program = python_interpreter();
    call.args.insert(call.args.begin(), RAVLO_FIXTURES "/peak_rss.py");
    call.stdin_text = "in";
    call.env["ASAN_OPTIONS"] = "quarantine_size_mb=0:detect_leaks=0";  // freed is given back
    RunResult r = run_binary(call);
    EXPECT_EQ(r.status, 0) << r.err;
    // The reply's letters plus one line feed.
    EXPECT_EQ(r.out.size(), size + 1);
    std::string peak = read_all(dir.path("peak"));  // written as peak_rss.py ends
    EXPECT_TRUE(peak.ends_with('\n')) << "peak_rss.py left no figure in " << dir.path("peak");
    return std::atol(peak.c_str());
  };
  // kLineKb is 65,536 KiB, so the large reply has kLineKb * 1024 = 67,108,864 letters. The bound,
  // 163,840 KiB, is 2.5 times the line, and subtracting the size-1 run removes the process's fixed
  // cost.
  constexpr long kLineKb = 64 * 1024;
  long small = peak_kb(1), large = peak_kb(kLineKb * 1024);
  // The line once more while it is parsed, the text moved out of the parsed reply: twice the
  // line, and the sanitizer's eighth on top.
  EXPECT_LT(large - small, kLineKb * 5 / 2) << "peak " << large << " KiB, at rest " << small;
}

TEST(ToolCommand, ErrorsAndTheirOrder) {
  TempDir dir;
  // Every case shares a server that answers tools/call with the error {"code":5}.
  write_config(dir, on("tools/call", {{{"error", {{"code", 5}}}}}));
  struct Case {
    std::vector<std::string> args;
    std::string err;
  };
  // The order of cases shows which check wins. An unknown server is reported before an unreadable
  // input file, a missing tool name before the missing file, and the read error before any call. A
  // tab in a name prints as \t.
  const Case cases[] = {
      {{"tool", "nope", "--list-tools"}, "ravlo: error: MCP server 'nope' not found in config.\n"},
      {{"tool", "nope", "--input-file", "missing.txt"},
       "ravlo: error: MCP server 'nope' not found in config.\n"},
      {{"tool", "fake", "--input-file", "missing.txt"},
       "ravlo: error: tool_name is required unless --list-tools is used.\n"},
      {{"tool", "fake", "t", "--input-file", "missing.txt"},
       "ravlo: error: Cannot read input: missing.txt: No such file or directory\n"},
      {{"tool", "no\tpe"}, "ravlo: error: MCP server 'no\\tpe' not found in config.\n"},
      {{"tool", "fake", "t"}, "ravlo: tool error: MCP tool error: {\"code\":5}\n"},
      {{"tool", "fake", "t", "-a", "x=${RAVLO_TEST_NOPE}"},
       "ravlo: tool error: Missing pipe variable: RAVLO_TEST_NOPE\n"},
  };
  for (const auto& c : cases) {
    RunResult r = run_ravlo(dir, c.args, "in");
    EXPECT_EQ(r.status, 1) << c.err;
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, c.err);
  }

  // A listing error gets its own tools/list prefix and the error as compact JSON.
  write_config(dir, on("tools/list", {{{"error", {{"message", "no"}}}}}));
  RunResult r = run_ravlo(dir, {"tool", "fake", "--list-tools"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, "ravlo: tool error: MCP tools/list error: {\"message\":\"no\"}\n");

  // A command from the configuration named in the message cannot forge a line.
  dir.write("pipes.json", R"({"servers": {"odd": {"command": ["/nonexistent/a\nb"]}}})");
  r = run_ravlo(dir, {"tool", "odd", "t"}, "in");
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err,
            "ravlo: tool error: Failed to spawn MCP server 'odd' (/nonexistent/a\\nb): No such file "
            "or directory\n");
}

}  // namespace
}  // namespace ravlo::test
