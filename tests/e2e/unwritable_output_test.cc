// A result that cannot be written on standard output is a failure of the command, whichever
// command printed it.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "support/fake_mcp.h"
#include "support/run_binary.h"

namespace ravlo::test {
namespace {

// Arguments for ravlo, and an optional standard input that stays unset when nullopt.
struct Case {
  std::vector<std::string> args;
  std::optional<std::string> input = std::nullopt;
};

// Every case writes to standard output when it succeeds. The static list is built once and the
// same reference is handed out.
const std::vector<Case>& commands_that_print() {
  static const std::vector<Case> cases = {
      {{"run", "up"}, "hello"},
      {{"run", "up", "-v"}, "hello"},  // the banner comes first
      {{"run-dynamic", "[{cmd: tac}]"}, "a\nb\n"},
      {{"handoff", "--output", "passed through"}},
      {{"handoff", "--pipe-name", "up", "--output", "distilled"}},
      {{"tool", "fake", "echo"}, "called"},
      {{"tool", "fake", "--list-tools"}},
      {{"stats"}},
      {{"list"}},
      {{"verify"}},
      {{"--help"}},
      {{"run", "--help"}},
      {{"help", "tool"}},
      {{"--version"}},
  };
  return cases;
}

class UnwritableOutput : public ::testing::Test {
 protected:
  TempDir dir;
  // Pipe "up" upper-cases with tr, and server "fake" runs an empty scenario. The run, handoff
  // --pipe-name and tool cases name them.
  void SetUp() override {
    nlohmann::json config = {
        {"pipes", {{{"name", "up"}, {"nodes", {{{"cmd", "tr"}, {"args", {"a-z", "A-Z"}}}}}}}},
        {"servers", {{"fake", {{"command", fake_mcp_command(nlohmann::json::object())}}}}}};
    dir.write("pipes.json", config.dump());
  }
  // closed_pipe picks a standard output whose reader is gone. Otherwise output goes to /dev/full,
  // where each write fails with no space left.
  RunResult run(const Case& c, bool closed_pipe) {
    Invocation call = ravlo_invocation(dir, c.args);
    call.stdin_text = c.input;
    if (closed_pipe)
      call.stdout_closed = true;
    else
      call.stdout_file = "/dev/full";
    return run_binary(call);
  }
};

TEST_F(UnwritableOutput, IsStatusOneWithOneLineUnlessTheReaderHasGone) {
  struct Way {
    bool closed_pipe;
    std::string err;
  };
  // A full device must give status 1 and exactly one error line with the cause. A vanished reader
  // gives status 1 and nothing on standard error.
  const Way ways[] = {
      {false, "ravlo: error: Could not write the output: No space left on device\n"},
      {true, ""},
  };
  for (const Way& way : ways) {
    for (const Case& c : commands_that_print()) {
      SCOPED_TRACE(::testing::PrintToString(c.args) + (way.closed_pipe ? " closed" : " full"));
      RunResult r = run(c, way.closed_pipe);
      EXPECT_EQ(r.status, 1);
      EXPECT_EQ(r.err, way.err);
    }
  }
}

}  // namespace
}  // namespace ravlo::test
