// The same text sent again gives the same answer, from the shell and through the server; the echo
// guard passes a node over only while that node is at work on the text, so that a pipe that
// reaches itself still ends, and it says so on standard error.
#include <gtest/gtest.h>

#include <ctime>
#include <filesystem>
#include <future>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "orchestrator/echo_guard.h"
#include "support/run_binary.h"
#include "support/serve_box.h"
#include "support/serve_session.h"

namespace ravlo::test {
namespace {

namespace fs = std::filesystem;

// A compiler log of some kilobytes, three of its lines warnings.
std::string compiler_log() {
  std::string log;
  for (int i = 0; i < 60; ++i) log += "src/file" + std::to_string(i) + ".cc: compiled\n";
  for (int i = 0; i < 3; ++i) log += "src/x.cc:" + std::to_string(i) + ": warning: unused\n";
  return log;
}

constexpr const char* kPipes = R"({"servers": {"self": {"command": ["ravlo", "serve"]}}, "pipes": [
  {"name": "count", "nodes": [{"cmd": "grep", "args": ["-c", "warning"]}]},
  {"name": "triage", "nodes": [
    {"id": "check", "type": "validator", "cmd": "grep", "args": ["-q", "warning"],
     "branches": {"0": "counts"}},
    {"id": "none", "cmd": "sh", "args": ["-c", "cat >/dev/null; echo no warnings"]},
    {"id": "counts", "cmd": "grep", "args": ["-c", "warning"]}]},
  {"name": "tagged", "nodes": [{"cmd": "sh", "args": ["-c", "grep -c warning; echo $TAG"]}]},
  {"name": "again", "nodes": [{"cmd": "ravlo", "args": ["run", "again"]}]},
  {"name": "back", "nodes": [{"type": "mcp", "server": "self", "tool": "pipe_run",
                              "args": {"pipe_name": "back"}, "input_key": "input_text"}]}
]})";

struct Box : ServeBox {
  Box() : ServeBox({"grep", "sh", "cat"}) {
    pipes(kPipes);
    fs::create_symlink(RAVLO_BINARY, path("bin/ravlo"));
  }
  RunResult run(std::vector<std::string> args, const std::string& input) const {
    Invocation call = invocation(std::move(args));
    call.stdin_text = input;
    return run_binary(call);
  }
};

TEST(SameTextAgain, RunGivesTheSameAnswerEveryTime) {
  struct Case {
    const char* what;
    std::vector<std::string> first, second;
    std::string first_out, second_out;
  } cases[] = {
      {"a command node", {"run", "count"}, {"run", "count"}, "3\n", "3\n"},
      {"a validator with branches", {"run", "triage"}, {"run", "triage"}, "3\n", "3\n"},
      {"another variable value",
       {"run", "tagged", "--var", "TAG=a"},
       {"run", "tagged", "--var", "TAG=b"},
       "3\na\n",
       "3\nb\n"},
  };
  const std::string log = compiler_log();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Box box;
    for (const auto& [args, out] : {std::pair{c.first, c.first_out}, {c.second, c.second_out}}) {
      RunResult r = box.run(args, log);
      EXPECT_EQ(r.status, 0);
      EXPECT_EQ(r.err, "");
      EXPECT_EQ(r.out, out);
    }
  }
}

TEST(SameTextAgain, ServeGivesTheSameAnswerEveryTime) {
  Box box;
  ServeSession server(box.serve());
  for (int call = 0; call < 2; ++call) {
    SCOPED_TRACE(call);
    EXPECT_EQ(call_tool(server, "pipe_run", {{"pipe_name", "count"}, {"input_text", compiler_log()}}),
              "3\n");
  }
  EXPECT_EQ(server.finish(), 0);
  EXPECT_EQ(server.err(), "");
}

// The node runs its own pipe on its text, by `ravlo run` or by a call of `pipe_run` back into
// `ravlo serve`: the inner run finds the node at work on that text and passes it over, so the
// inner run gives the text back and the whole run ends. A large text is armed once hashed,
// before the node's child (or the server) has all of it.
TEST(SameTextAgain, PipeThatRunsItselfEnds) {
  for (const char* pipe : {"again", "back"})
    for (std::size_t size : {std::size_t{600}, orchestrator::kEchoBackgroundBytes}) {
      SCOPED_TRACE(std::string(pipe) + " " + std::to_string(size));
      Box box;
      const std::string text = std::string(size - 1, 'x') + "\n";
      RunResult r = box.run({"run", pipe}, text);
      EXPECT_EQ(r.status, 0);
      EXPECT_EQ(r.err, "");
      EXPECT_TRUE(r.out == text) << r.out.size();
    }
}

// Whoever set the node's file far ahead has the node passed over in a nested run, with one line
// that says so, and the file is left as it is. A run without the mark runs the node, from the
// shell and through a server that a coding agent started: its file then holds the node's end.
TEST(SameTextAgain, FileSetFarAheadPassesTheNodeOverOnlyInANestedRun) {
  const std::string log = compiler_log();
  const std::string said =
      "[Morvane] Echo guard: node __node_0__ passed over (the same text is being worked on)\n";
  struct Case {
    const char* what;
    bool nested, through_serve;
    std::string out, err;
  } cases[] = {
      {"a nested run", true, false, log, said},
      {"a nested server", true, true, log, ""},  // the line goes to the server's standard error
      {"a run from the shell", false, false, "3\n", ""},
      {"a server an agent started", false, true, "3\n", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Box box;
    if (c.nested) box.env[orchestrator::kNestedRunMark] = orchestrator::kNestedRunMarkValue;
    const std::string echo = box.dir.write(
        ".pipe_cache/" + orchestrator::echo_file_name(log, "count", "__node_0__"), "99999999999");
    const auto before = std::time(nullptr);
    if (c.through_serve) {
      ServeSession server(box.serve());
      EXPECT_EQ(call_tool(server, "pipe_run", {{"pipe_name", "count"}, {"input_text", log}}),
                c.out);
      EXPECT_EQ(server.finish(), 0);
      EXPECT_EQ(server.err(), c.nested ? said : "");
    } else {
      RunResult r = box.run({"run", "count"}, log);
      EXPECT_EQ(r.status, 0);
      EXPECT_EQ(r.out, c.out);
      EXPECT_EQ(r.err, c.err);
    }
    if (c.nested) {
      EXPECT_EQ(read_all(echo), "99999999999");
    } else {
      EXPECT_GE(std::stoll(read_all(echo)), before);
      EXPECT_LE(std::stoll(read_all(echo)), std::time(nullptr));
    }
  }
}

// Runs started at once in one folder give what a run alone gives: each node, the validator
// among them, runs in every one. The first node waits until all five have reached it (or a minute
// has passed), so the five are at work on the same text at the same moment.
TEST(SameTextAgain, RunsStartedTogetherGiveOneAnswer) {
  constexpr int kRuns = 5;
  ServeBox box({"grep", "sh", "cat", "sleep"});
  const std::string met = box.path("met");
  fs::create_directory(met);
  const std::string meet = "cat > " + met + "/in.$$; : > " + met +
                           "/at.$$; n=0; "
                           "while set -- " +
                           met + "/at.*; [ $# -lt " + std::to_string(kRuns) +
                           " ] && [ $n -lt 600 ]; "
                           "do sleep 0.1; n=$((n+1)); done; cat " +
                           met + "/in.$$; echo 'met: warning'";
  box.pipes(nlohmann::json{
      {"pipes",
       {{{"name", "together"},
         {"nodes",
          {{{"id", "meet"}, {"cmd", "sh"}, {"args", {"-c", meet}}},
           {{"id", "check"},
            {"type", "validator"},
            {"cmd", "grep"},
            {"args", {"-q", "warning"}},
            {"branches", {{"0", "counts"}}}},
           {{"id", "none"}, {"cmd", "sh"}, {"args", {"-c", "cat >/dev/null; echo no warnings"}}},
           {{"id", "counts"}, {"cmd", "grep"}, {"args", {"-c", "warning"}}}}}}}}}
                .dump());
  const std::string input = box.dir.write("log.txt", compiler_log());
  std::vector<std::future<RunResult>> runs;
  for (int i = 0; i < kRuns; ++i)
    runs.push_back(std::async(std::launch::async, [&] {
      return run_binary(box.invocation({"run", "together", "--input-file", input}));
    }));
  for (auto& run : runs) {
    RunResult r = run.get();
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.out, "4\n");
  }
}

}  // namespace
}  // namespace ravlo::test
