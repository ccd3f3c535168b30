// `ravlo handoff` end to end: pass-through, named and routed pipes, the a2a event, and the
// read error.
#include <gtest/gtest.h>

#include <filesystem>

#include "support/ledger_text.h"
#include "support/run_binary.h"

namespace ravlo::test {
namespace {

// Three pipes and three mappings: a from-label matching "^review" routes to rev, the label "a2a"
// routes to up, and "ghost" maps to a pipe name that is not defined.
constexpr const char* kPipes = R"({
  "pipes": [{"name": "up", "nodes": [{"cmd": "tr", "args": ["a-z", "A-Z"]}]},
            {"name": "rev", "nodes": [{"cmd": "tac"}]},
            {"name": "fails", "nodes": [{"cmd": "false"}]}],
  "mappings": [{"trigger": "tool:^review", "pipe": "rev"},
               {"trigger": "tool:^a2a$", "pipe": "up"},
               {"trigger": "tool:^ghost", "pipe": "missing"}]
})";

// Each Sandbox is a new temp directory holding only pipes.json, so a run sees no ledger left by an
// earlier run.
struct Sandbox {
  TempDir dir;
  Sandbox() { dir.write("pipes.json", kPipes); }
  bool has_ledger() const { return std::filesystem::exists(dir.path(".pipe_telemetry.jsonl")); }
  // Timing fields are masked so the ledger text can be compared exactly.
  std::string ledger() const {
    return mask_ledger_times(read_all(dir.path(".pipe_telemetry.jsonl")));
  }
};

// In each expected event, the two numbers match the input and result lengths: "abc" is 3, and the
// failure text "Error in node false: exit status 1" is 34. The printed output gains a newline only
// when the result lacks one.
TEST(HandoffCommand, NamedOrRoutedPipeRunsWithoutBanner) {
  struct Case {
    std::vector<std::string> args;
    std::string input, out;
    LedgerEvent event;
    // Defaults to success, so only the failing case sets it.
    int status = 0;
  } cases[] = {
      {{"handoff", "--from", "coder", "--to", "tester", "--pipe-name", "up"},
       "abc",
       "ABC\n",
       {"a2a-coder-tester", "up:coder", 3, 3, "a2a", "up"}},
      {{"handoff", "--from", "reviewer", "--output", "x\ny\n"},
       "",
       "y\nx\n",
       {"a2a-reviewer-a2a", "rev:reviewer", 4, 4, "a2a", "rev"}},
      // An empty label routes on "a2a" but keeps its empty place in the session.
      {{"handoff", "--from", "", "--to", "b", "--output", ""},
       "abc\n",
       "ABC\n",
       {"a2a--b", "up:a2a", 4, 4, "a2a", "up"}},
      // A failure is printed and recorded, and the status says so.
      {{"handoff", "--pipe-name", "fails"},
       "abc",
       "Error in node false: exit status 1\n",
       {"a2a-a2a-a2a", "fails:a2a", 3, 34, "a2a", "fails"},
       1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.args));
    // A fresh sandbox per case means the ledger holds exactly the one line this run wrote.
    Sandbox box;
    RunResult r = run_ravlo(box.dir, c.args, c.input);
    EXPECT_EQ(r.status, c.status);
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.out, c.out);
    EXPECT_EQ(box.ledger(), masked_ledger_line(c.event));
  }
}

TEST(HandoffCommand, PassThroughWhenNoPipeApplies) {
  // One sandbox is shared here because none of these runs may create a ledger.
  Sandbox box;
  struct Case {
    std::vector<std::string> args;
    std::string input, out;
  } cases[] = {
      {{"handoff", "--from", "coder"}, "raw", "raw\n"},                      // no mapping matches
      {{"handoff", "--from", "ghost"}, "raw\n", "raw\n"},                    // mapped to no pipe
      {{"handoff", "--pipe-name", "nope", "--output", "raw"}, "", "raw\n"},  // unknown name
      {{"handoff", "--from", "coder"}, "", ""},  // empty: nothing at all
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.args));
    RunResult r = run_ravlo(box.dir, c.args, c.input);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.out, c.out);
  }
  // Checked once after all four runs, so any pass-through that wrote an event fails the test.
  EXPECT_FALSE(box.has_ledger());
}

TEST(HandoffCommand, Errors) {
  Sandbox box;
  // This input is rejected as invalid UTF-8 before any pipe is chosen.
  RunResult bad_input = run_ravlo(box.dir, {"handoff"}, "\xC3(");
  EXPECT_EQ(bad_input.status, 1);
  EXPECT_EQ(bad_input.out, "");
  EXPECT_EQ(bad_input.err,
            "ravlo: handoff error: Cannot read input: stream did not contain valid UTF-8\n");
  // The configuration is loaded only for a non-empty input.
  RunResult silent = run_ravlo(box.dir, {"handoff", "--config", "missing.json"}, "");
  EXPECT_EQ(silent.status, 0);
  EXPECT_EQ(silent.err, "");
  // The same missing config with a non-empty input now fails, with the load error under the
  // general prefix.
  RunResult no_config = run_ravlo(box.dir, {"handoff", "--config", "missing.json"}, "x");
  EXPECT_EQ(no_config.status, 1);
  EXPECT_EQ(
      no_config.err,
      "ravlo: error: Could not load local pipes config at missing.json: Failed to read file: No "
      "such file or directory\n");
  // Neither read errors nor config errors leave a ledger behind.
  EXPECT_FALSE(box.has_ledger());
}

}  // namespace
}  // namespace ravlo::test
