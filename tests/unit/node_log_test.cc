/*
 * Tests node_log_line, which builds the optional one-line log for a node's entry or exit event,
 * and log_node_event, which writes that line to standard error. It also tests format_thousands.
 * Whether a line is made depends on the pipe's logging settings and on the PIPE_LOG_LEVEL and
 * PIPE_LOG_PREFIX variables, and the pipe's own level and prefix win over the variables. Exit
 * lines show the chosen fields (trigger, node, tokens, timing) joined by " | ", and entry lines
 * are dropped at the compact level.
 */
#include "orchestrator/node_log.h"

#include <gtest/gtest.h>

#include "support/sandbox.h"

namespace ravlo::orchestrator {
namespace {

// Each test starts from an environment without the two variables.
class NodeLog : public ::testing::Test {
 protected:
  test::ScopedEnv level{"PIPE_LOG_LEVEL", std::nullopt};
  test::ScopedEnv prefix{"PIPE_LOG_PREFIX", std::nullopt};
  config::Pipe pipe;

  // Replaces the pipe's whole logging block; arguments left unset leave that setting to its
  // default or to the environment.
  void set_logging(std::optional<bool> enabled, std::optional<std::string> level = {},
                   std::optional<std::vector<std::string>> fields = {},
                   std::optional<std::string> prefix = {}) {
    config::PipeLogging logging;
    logging.enabled = enabled;
    logging.level = std::move(level);
    logging.fields = std::move(fields);
    logging.prefix = std::move(prefix);
    pipe.logging = std::move(logging);
  }
  // Entry lines carry no sizes, timing or failure, so those arguments are zero and false.
  std::optional<std::string> entry(const std::optional<std::string>& tool = "cli:run") {
    return node_log_line(pipe, "entry", "node-a", tool, 0, 0, 0, false);
  }
  // The defaults describe a shrink from 12,345 to 2,345 characters in 1300 ms, which the expected
  // lines below trace.
  std::optional<std::string> exit(std::uint64_t in = 12345, std::uint64_t out = 2345,
                                  double ms = 1300, bool failed = false,
                                  const std::optional<std::string>& tool = "cli:run") {
    return node_log_line(pipe, "exit", "node-a", tool, in, out, ms, failed);
  }
};

TEST(FormatThousands, Groups) {
  struct Case {
    std::uint64_t n;
    const char* text;
  };
  // The UINT64_MAX case shows that grouping holds across the full unsigned range.
  for (auto [n, text] : {Case{0, "0"}, Case{999, "999"}, Case{1000, "1,000"},
                         Case{1234567, "1,234,567"}, Case{100000, "100,000"},
                         Case{UINT64_MAX, "18,446,744,073,709,551,615"}})
    EXPECT_EQ(format_thousands(n), text);
}

TEST_F(NodeLog, OffByDefault) {
  EXPECT_EQ(exit(), std::nullopt);
  // A logging block whose enabled flag is unset gives the same result as having no block at all.
  set_logging(std::nullopt);  // all unset behaves like no logging
  EXPECT_EQ(exit(), std::nullopt);
}

TEST_F(NodeLog, EmptyLevelVariableEnablesEverything) {
  // With the level variable empty, entry and exit lines show all fields: 2345 − 12345 is −10,000,
  // −10000/12345 is −81.0%, and 1300 ms prints as 1.3s.
  test::ScopedEnv on("PIPE_LOG_LEVEL", "");
  EXPECT_EQ(entry(), "[PIPE] trigger:cli:run | \u2192 node-a\n");
  EXPECT_EQ(exit(), "[PIPE] trigger:cli:run | \u2713 node-a | 12,345 \u2192 2,345 chars "
                    "(-10,000 | -81.0%) | 1.3s\n");
}

TEST_F(NodeLog, EnabledAndLevel) {
  {
    test::ScopedEnv on("PIPE_LOG_LEVEL", "verbose");
    // enabled set to false wins over a verbose level variable.
    set_logging(false);
    EXPECT_EQ(exit(), std::nullopt);
  }
  set_logging(true);  // compact unless told otherwise
  // With no level given, the compact level drops the entry line but keeps the exit line.
  EXPECT_EQ(entry(), std::nullopt);
  EXPECT_TRUE(exit().has_value());
  // Level names match regardless of letter case.
  for (const char* compact : {"COMPACT", "Compact"}) {
    test::ScopedEnv env("PIPE_LOG_LEVEL", compact);
    EXPECT_EQ(entry(), std::nullopt) << compact;
  }
  {
    test::ScopedEnv env("PIPE_LOG_LEVEL", "debug");
    EXPECT_TRUE(entry().has_value());
    set_logging(true, "compact");  // the pipe's level wins
    EXPECT_EQ(entry(), std::nullopt);
  }
}

TEST_F(NodeLog, Prefix) {
  // Only the node field is chosen, so each line is just the prefix, the mark and the name.
  set_logging(true, {}, std::vector<std::string>{"node"});
  {
    // An empty prefix variable removes the prefix, but the space before the mark stays.
    test::ScopedEnv env("PIPE_LOG_PREFIX", "");
    EXPECT_EQ(exit(), " \u2713 node-a\n");
  }
  test::ScopedEnv env("PIPE_LOG_PREFIX", ">>");
  EXPECT_EQ(exit(), ">> \u2713 node-a\n");
  // The pipe's own prefix wins over the ">>" variable.
  set_logging(true, {}, std::vector<std::string>{"node"}, "[mine]");
  EXPECT_EQ(exit(), "[mine] \u2713 node-a\n");
}

TEST_F(NodeLog, Fields) {
  auto with_fields = [&](std::vector<std::string> fields) {
    set_logging(true, "all", std::move(fields));
  };
  // An empty field list yields no line at all, even at level "all".
  with_fields({});
  EXPECT_EQ(exit(), std::nullopt);
  with_fields({"tokens"});
  EXPECT_EQ(entry(), std::nullopt);
  // The change is 1234 − 1234567 = −1,233,333, and the percentage is relative to the input:
  // −99.9%.
  EXPECT_EQ(exit(1234567, 1234), "[PIPE] 1,234,567 \u2192 1,234 chars (-1,233,333 | -99.9%)\n");
  EXPECT_EQ(exit(1000, 2000), "[PIPE] 1,000 \u2192 2,000 chars (+1,000 | 100.0%)\n");
  // A zero change still carries a sign: "+0".
  EXPECT_EQ(exit(7, 7), "[PIPE] 7 \u2192 7 chars (+0 | 0.0%)\n");
  // With zero input the percentage is shown as 0.0% instead of being divided by zero.
  EXPECT_EQ(exit(0, 50), "[PIPE] 0 \u2192 50 chars (+50 | 0.0%)\n");
  EXPECT_EQ(exit(10, 0, 1, true), "[PIPE] 10 \u2192 0 chars (-10 | -100.0%)\n");
  with_fields({"trigger"});
  // With only the trigger field and no tool, nothing is left to print, so no line is made.
  EXPECT_EQ(exit(1, 1, 1, false, std::nullopt), std::nullopt);
  with_fields({"node", "bogus", "node"});
  // Unknown field names are skipped, a repeated name prints twice, and a failed exit uses the
  // cross mark.
  EXPECT_EQ(exit(1, 0, 1, true), "[PIPE] \u2717 node-a | \u2717 node-a\n");
  with_fields({"timing"});
  EXPECT_EQ(entry(), std::nullopt);
  struct Case {
    double ms;
    const char* text;
  };
  // Below one second the timing has two decimals, so 999 ms rounds to "1.00s"; from one second up
  // it has one decimal, so 61049 ms gives "61.0s".
  for (auto [ms, text] : {Case{250, "0.25s"}, Case{999, "1.00s"}, Case{1000, "1.0s"},
                          Case{0, "0.00s"}, Case{61049, "61.0s"}})
    EXPECT_EQ(exit(1, 1, ms), std::string("[PIPE] ") + text + "\n") << ms;
}

TEST_F(NodeLog, WritesOneLineToStandardError) {
  set_logging(true, {}, std::vector<std::string>{"node"});
  auto err = test::capture_stderr([&] {
    // At the default compact level the entry event writes nothing, so exactly one line reaches
    // standard error.
    log_node_event(pipe, "entry", "a", std::nullopt, 0, 0, 0, false);
    log_node_event(pipe, "exit", "a", std::nullopt, 3, 1, 5, false);
  });
  EXPECT_EQ(err, "[PIPE] \u2713 a\n");
}

}  // namespace
}  // namespace ravlo::orchestrator
