/*
 * Tests run_pipe and its parts with small shell tools. The covered behaviour includes the walk
 * over a pipe's nodes and sequences, and what success, failure, a time-out or a missing program
 * leaves in the output, the records and the manifest. Further cases cover how variables and the
 * child environment are resolved, how the loop guard counts steps, and how echo files in
 * .pipe_cache are armed while a node runs and hold its end afterwards. The PipeTest fixture
 * supplies tool(), node(), pipe_of(), run() and run_with_manifest(). A few tests call
 * command_outcome, node_timeout_ms, timeout_seconds and default_timeout_ms directly.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <limits>

#include "mcp/client.h"
#include "orchestrator/echo_guard.h"
#include "orchestrator/engine.h"
#include "orchestrator/node_run.h"
#include "platform/clock.h"
#include "support/pipe_fixture.h"
#include "util/sha256.h"
#include "util/shown_text.h"

namespace ravlo::orchestrator {
namespace {

using nlohmann::json;
using Records = std::vector<NodeRecord>;

// Upper-cases its input, a visible change that keeps the size.
constexpr const char* kUpper = "tr a-z A-Z";
constexpr const char* kTag = R"(cat; printf '%s' "$1")";  // the input, then its argument

class RunPipe : public test::PipeTest {
 protected:
  void SetUp() override {
    tool("upper", kUpper);
    tool("tag", kTag);
  }
  // A tag node appends what to the text, so tags 1 then 2 on x give x12.
  static config::Node tag(std::string what) { return node("tag", json::array({what})); }
  // An upper node whose condition is false for the small texts used here, so it is passed over yet
  // still counts as a step.
  static config::Node skipped() {
    auto n = node("upper");
    n.condition = "size:>1000";
    return n;
  }
};

// --- set-up ---

TEST_F(RunPipe, AuditMarkerComesBackUntouchedEvenWithBrokenVariables) {
  // The marker text comes back as given although RAVLO_TEST_NEEDED is declared and may be unset:
  // no variable is resolved, no node runs and no manifest is written.
  auto p = pipe_of({node("upper")});
  p.vars = config::StringMap{{"RAVLO_TEST_NEEDED", ""}};
  std::string input = "before --- [Quillon Audit] --- after";
  auto [result, manifest] = run_with_manifest(p, input);
  EXPECT_EQ(result.output, input);
  EXPECT_TRUE(result.records.empty());
  EXPECT_FALSE(result.failed);
  EXPECT_FALSE(manifest);
}

// The marker is looked for by its letter Q: at the very start, after other Qs, at the end.
TEST_F(RunPipe, AuditMarkerIsFoundWhereverItStands) {
  auto p = pipe_of({node("upper")});
  for (const auto& [input, holds] :
       std::vector<std::pair<std::string, bool>>{{"--- [Quillon Audit] ---", true},
                                                 {"QQ q --- [Quillon Audit] --- x", true},
                                                 {"quillon --- [Quillon Audit] ---", true},
                                                 {"x --- [Quillon Audit] --", false},
                                                 {"Q--- [Quillon Audi] --- Q", false}}) {
    SCOPED_TRACE(input);
    auto result = run(p, input);
    // holds says whether the marker is present; a text with it comes back unchanged and one
    // without is upper-cased, so equality tells the two apart.
    EXPECT_EQ(result.output == input, holds);
  }
}

TEST_F(RunPipe, UnresolvedPipeVariableEndsBeforeAnyNode) {
  test::ScopedEnv unset("RAVLO_TEST_NEEDED", std::nullopt);
  auto p = logged(pipe_of({node("upper")}));
  // Declared with an empty value and unset in the environment, the variable cannot be resolved.
  // The run ends before the first node, with no record, no manifest and nothing on standard error
  // though the pipe is logged.
  p.vars = config::StringMap{{"RAVLO_TEST_NEEDED", ""}};
  test::PipeTest::ManifestRun r{};
  auto err = test::capture_stderr([&] { r = run_with_manifest(p, "x"); });
  EXPECT_EQ(r.result.output,
            "--- [Morvane: Variable Error] ---\nMissing pipe variable: RAVLO_TEST_NEEDED");
  EXPECT_TRUE(r.result.records.empty());
  EXPECT_TRUE(r.result.failed);
  EXPECT_FALSE(r.manifest_written);
  EXPECT_EQ(err, "");
}

TEST_F(RunPipe, PipeWithoutNodesGivesTheInputAndWritesTheManifest) {
  // An empty node list returns the input unchanged and counts as a good run, so the manifest is
  // written.
  auto [result, manifest] = run_with_manifest(pipe_of({}), "as is");
  EXPECT_EQ(result.output, "as is");
  EXPECT_TRUE(result.records.empty());
  EXPECT_FALSE(result.failed);
  EXPECT_TRUE(manifest);
}

// Every child has the mark of a nested run, whatever a variable says.
TEST_F(RunPipe, ChildEnvironmentPrecedence) {
  // show prints the four variables its child sees, joined by |.
  tool("show", R"(printf '%s|%s|%s|%s' "$QUILL_TOOL_NAME" "$QUILL_AUDIT_HEADER" )"
               R"("$QUILL_AGENT_LABEL" "$PIPE_NESTED_RUN")");
  struct Case {
    std::optional<std::string> tool, agent, inherited_header;
    config::StringMap declared;
    PipeVars given;
    std::string expected;
  };
  // Columns are tool name, agent label, inherited header, declared variables, given variables and
  // expected output. The header defaults to compact, and a declared variable beats that default.
  // The run's tool name and agent label beat declared ones, and a given variable beats both the
  // declared and the inherited header. PIPE_NESTED_RUN is 1 whatever is declared or given.
  const Case cases[] = {
      {{}, {}, {}, {}, {}, "|compact||1"},
      {{}, {}, {}, {{"QUILL_TOOL_NAME", "var"}, {"QUILL_AUDIT_HEADER", "full"}}, {}, "var|full||1"},
      {"cli:run", "agent-x", {}, {{"QUILL_TOOL_NAME", "var"}}, {}, "cli:run|compact|agent-x|1"},
      {{}, {}, "verbose", {}, {}, "|verbose||1"},
      {{},
       {},
       "verbose",
       {{"QUILL_AUDIT_HEADER", ""}},
       {{"QUILL_AUDIT_HEADER", "full"}},
       "|full||1"},
      {{}, {}, {}, {{"PIPE_NESTED_RUN", "0"}}, {{"PIPE_NESTED_RUN", ""}}, "|compact||1"},
  };
  for (const auto& c : cases) {
    // A nullopt inherited_header unsets the variable for that case.
    test::ScopedEnv header("QUILL_AUDIT_HEADER", c.inherited_header);
    auto p = pipe_of({node("show")});
    p.vars = c.declared;
    auto result = run(p, "", {.tool_name = c.tool, .agent_label = c.agent, .vars = c.given});
    EXPECT_EQ(result.output, c.expected);
  }
}

// --- arguments and the program ---

TEST_F(RunPipe, ArgumentsAreTheStringElementsOfAnArray) {
  // argv discards its input and prints each argument followed by a semicolon.
  tool("argv", R"(cat >/dev/null; for a in "$@"; do printf '%s;' "$a"; done)");
  struct Case {
    json args;
    std::string expected;
  };
  // A string, an object or a number as args gives no arguments. In an array only strings count, so
  // 1, true, null and the nested array are dropped, and ${NAME} takes the run's inv over the
  // declared default.
  const Case cases[] = {
      {"a b", ""},
      {json::object({{"a", "b"}}), ""},
      {5, ""},
      {json::array({"a b", 1, "${NAME}", true, nullptr, json::array({"x"}), "c"}), "a b;inv;c;"},
  };
  for (const auto& c : cases) {
    auto p = pipe_of({node("argv", c.args)});
    p.vars = config::StringMap{{"NAME", "default"}};
    EXPECT_EQ(run(p, "x", {.vars = PipeVars{{"NAME", "inv"}}}).output, c.expected) << c.args;
  }
}

TEST_F(RunPipe, ProgramIsOneNameWithItsOwnVariableReferences) {
  // A program name containing a space is looked up as one tool name, not split into words.
  tool("my tool", "printf ok");
  EXPECT_EQ(run(pipe_of({node("my tool")}), "").output, "ok");
  test::ScopedEnv program("RAVLO_TEST_PROGRAM", "upper");
  // The program name is resolved from the environment before lookup, here to the upper tool.
  EXPECT_EQ(run(pipe_of({node("${RAVLO_TEST_PROGRAM}")}), "x").output, "X");
}

TEST_F(RunPipe, UnresolvedArgumentDropsTheRecordsAndWritesNoManifest) {
  test::ScopedEnv unset("RAVLO_TEST_UNSET", std::nullopt);
  // The second node's argument cannot be resolved. The run ends with the variable error, the first
  // node's record is dropped as well, and no manifest is written.
  auto p = pipe_of({node("upper"), node("tag", json::array({"${RAVLO_TEST_UNSET}"}))});
  auto [result, manifest] = run_with_manifest(p, "x");
  EXPECT_EQ(result.output,
            "--- [Morvane: Variable Error] ---\nMissing pipe variable: RAVLO_TEST_UNSET");
  EXPECT_TRUE(result.records.empty());
  EXPECT_TRUE(result.failed);
  EXPECT_FALSE(manifest);
}

// --- outcomes of a command ---

TEST_F(RunPipe, SuccessReplacesTheTextEvenWithNothing) {
  // nothing succeeds with empty output, which still replaces the text; count then sees 0 bytes and
  // prints 0 and a newline.
  tool("nothing", "cat >/dev/null");
  tool("count", "wc -c | tr -d ' '");
  auto [result, manifest] = run_with_manifest(pipe_of({node("nothing"), node("count")}), "abc");
  EXPECT_EQ(result.output, "0\n");
  // delta is output_size minus input_size: 0 - 3 = -3, then 2 - 0 = 2.
  EXPECT_EQ(result.records,
            (Records{{{"node", "nothing"}, {"input_size", 3}, {"output_size", 0}, {"delta", -3}},
                     {{"node", "count"}, {"input_size", 0}, {"output_size", 2}, {"delta", 2}}}));
  EXPECT_FALSE(result.failed);
  EXPECT_TRUE(manifest);
}

TEST_F(RunPipe, OutputIsDecodedLossily) {
  // The byte 0xFF is not valid UTF-8, so it becomes the replacement character U+FFFD, encoded EF
  // BF BD.
  tool("bytes", R"(cat >/dev/null; printf '\377ok')");
  EXPECT_EQ(run(pipe_of({node("bytes")}), "x").output, "\xEF\xBF\xBDok");
}

TEST_F(RunPipe, NonZeroExitRecordsTrimmedStderrAndReturnsItWhole) {
  tool("fail", R"(cat >/dev/null; printf '  bad thing \n' >&2; exit 3)");
  auto [result, manifest] = run_with_manifest(pipe_of({node("upper"), node("fail")}), "x");
  // The output gives the child's standard error as written; the record keeps it trimmed of
  // surrounding white space.
  EXPECT_EQ(result.output, "Error in node fail:   bad thing \n");
  ASSERT_EQ(result.records.size(), 2u);
  // The second record belongs to fail, after the one upper left.
  EXPECT_EQ(result.records[1], (json{{"node", "fail"}, {"error", "bad thing"}}));
  EXPECT_TRUE(result.failed);
  EXPECT_FALSE(manifest);
}

// A command that copies a large text to standard error is quoted by its end alone: the banner and
// the record stay small, and say how much was left out.
TEST_F(RunPipe, LongStderrIsQuotedByItsEnd) {
  // loud copies its 100000-byte input to standard error, then writes ten more bytes.
  tool("loud", R"(cat >&2; printf 'last words' >&2; exit 2)");
  tool("loud-validator", R"(cat >&2; exit 9)");
  const std::string input(100000, 'x');
  auto result = run(pipe_of({node("loud")}), input);
  // Only the last kQuotedStderrBytes bytes are quoted: the ten bytes of last words end them and x
  // fills the rest.
  const std::string tail = std::string(util::kQuotedStderrBytes - 10, 'x') + "last words";
  // 100010 bytes were written and 91818 left out, so kQuotedStderrBytes is 8192 here.
  EXPECT_EQ(result.output, "Error in node loud: [91818 bytes of standard error left out]\n" + tail);
  EXPECT_EQ(result.records,
            (Records{{{"node", "loud"},
                      {"error", "[91818 bytes of standard error left out]\n" + tail}}}));

  config::Node validator = node("loud-validator");
  validator.node_type = "validator";
  validator.branches = config::StringMap{{"0", "x"}};
  // A validator whose exit code 9 has no branch is quoted the same way: 100000 bytes minus the
  // 8192 quoted leave 91808.
  result = run(pipe_of({validator}), input);
  EXPECT_EQ(result.output,
            "Error in node loud-validator: [91808 bytes of standard error left out]\n" +
                std::string(util::kQuotedStderrBytes, 'x'));
}

// A command that says nothing (or only white space) on standard error is named by its status.
TEST_F(RunPipe, SilentNonZeroExitIsNamedByItsStatus) {
  tool("quiet", R"(cat >/dev/null; exit 1)");
  tool("blank", R"(cat >/dev/null; printf ' \n\t' >&2; exit 4)");
  // killed dies by signal 9, which the detail shows as the negative status -9.
  tool("killed", "kill -9 $$");
  for (const auto& [cmd, detail] : std::vector<std::pair<std::string, std::string>>{
           {"quiet", "exit status 1"}, {"blank", "exit status 4"}, {"killed", "exit status -9"}}) {
    SCOPED_TRACE(cmd);
    auto result = run(pipe_of({node(cmd)}), "x");
    EXPECT_EQ(result.output, "Error in node " + cmd + ": " + detail);
    EXPECT_EQ(result.records, (Records{{{"node", cmd}, {"error", detail}}}));
    EXPECT_TRUE(result.failed);
  }
}

TEST_F(RunPipe, StartFailures) {
  // A plain data file exists but cannot be run, so it fails to spawn rather than not being found,
  // though the banner reads the same.
  auto not_executable = dir.write("plain.txt", "data");
  struct Case {
    std::string cmd;
    std::optional<std::string> help;
    std::string error, output;
  };
  // A help_msg, even an empty one, replaces the not-found line in the banner; unlike a non-zero
  // exit, a start failure writes the manifest.
  const Case cases[] = {
      {"ravlo-no-such-program",
       {},
       "FileNotFound",
       "--- [Morvane: Dependency Error] ---\nDependency not found in PATH: ravlo-no-such-program"},
      {"ravlo-no-such-program", "", "FileNotFound", "--- [Morvane: Dependency Error] ---\n"},
      {"ravlo-no-such-program", "pip install it", "FileNotFound",
       "--- [Morvane: Dependency Error] ---\npip install it"},
      {not_executable,
       {},
       "SpawnError",
       "--- [Morvane: Dependency Error] ---\nDependency not found in PATH: " + not_executable},
  };
  for (const auto& c : cases) {
    auto n = node(c.cmd);
    n.help_msg = c.help;
    auto [result, manifest] = run_with_manifest(pipe_of({n}), "x");
    EXPECT_EQ(result.output, c.output);
    EXPECT_EQ(result.records, (Records{{{"node", c.cmd}, {"error", c.error}}}));
    EXPECT_TRUE(result.failed);
    EXPECT_TRUE(manifest);
  }
}

TEST_F(RunPipe, TeeCopyIsWrittenBeforeTheChildStarts) {
  // The tee copy is written before the program is looked for, so even a missing program leaves the
  // input and a tee header in the file.
  auto missing = node("ravlo-no-such-program");
  missing.tee = config::TeeConfig{"file", "failed.txt", "write"};
  auto result = run(pipe_of({missing}), "input");
  EXPECT_EQ(result.records,
            (Records{{{"node", "ravlo-no-such-program"}, {"error", "FileNotFound"}}}));
  EXPECT_TRUE(test::read_all(dir.file("failed.txt"))
                  .starts_with("input\n--- [Morvane: Tee @ ravlo-no-such-program | "));

  auto upper = node("upper");
  upper.tee = config::TeeConfig{"file", "copy.txt", "write"};
  result = run(pipe_of({upper}), "input");
  // A successful node's record names the tee path it wrote.
  EXPECT_EQ(result.records, (Records{{{"node", "upper"},
                                      {"input_size", 5},
                                      {"output_size", 5},
                                      {"delta", 0},
                                      {"tee_path", "copy.txt"}}}));
}

TEST_F(RunPipe, CommandTimesOut) {
  tool("sleeper", "exec sleep 5");
  auto own = node("sleeper");
  // A node timeout of 0.2 s cuts the 5 s sleep; the time-out fails the run but writes the
  // manifest.
  own.timeout = 0.2;
  auto [result, manifest] = run_with_manifest(pipe_of({own}), "x");
  EXPECT_EQ(result.output, "--- [Morvane: Timeout] ---\nNode sleeper exceeded 0.2s.");
  EXPECT_EQ(result.records, (Records{{{"node", "sleeper"}, {"error", "Timeout"}}}));
  EXPECT_TRUE(result.failed);
  EXPECT_TRUE(manifest);

  // Without a node timeout, PIPE_NODE_TIMEOUT_MS sets the default: +150 reads as 150 ms, shown as
  // 0.15s.
  test::ScopedEnv by_default("PIPE_NODE_TIMEOUT_MS", "+150");
  EXPECT_EQ(run(pipe_of({node("sleeper")}), "x").output,
            "--- [Morvane: Timeout] ---\nNode sleeper exceeded 0.15s.");
}

TEST_F(RunPipe, OptionalFailuresAreRecordedAndTheWalkGoesOn) {
  tool("fail", R"(cat >/dev/null; echo ' bad ' >&2; exit 1)");
  tool("sleeper", "exec sleep 5");
  tool("code", R"(cat >/dev/null; exit "$1")");
  auto missing = with_id(node("ravlo-no-such-program"), "first", "end");
  auto fail = node("fail");
  auto sleeper = node("sleeper");
  sleeper.timeout = 0.1;
  auto validator = node("code", json::array({"1"}));
  validator.node_type = "validator";
  validator.branches = config::StringMap{{"0", "end"}};
  config::Node mcp;
  mcp.node_type = "mcp";
  mcp.server = "s";
  mcp.tool = "t";
  auto end = with_id(node("upper"), "end");
  std::vector<config::Node> nodes = {missing, fail, sleeper, validator, mcp, end};
  // Every node but the last is optional, so each failure of whatever kind adds a record and the
  // run goes on; the last node then upper-cases the unchanged x.
  for (auto& n : nodes) n.optional = &n != &nodes.back();

  // An MCP call with no servers given fails on its own, and its message is what the pipe's record
  // must carry.
  auto mcp_error = mcp::call_mcp_tool(mcp, {}, "x", {});
  ASSERT_FALSE(mcp_error.has_value());
  auto [result, manifest] = run_with_manifest(pipe_of(nodes), "x");
  EXPECT_EQ(result.output, "X");
  EXPECT_EQ(result.records,
            (Records{{{"node", "ravlo-no-such-program"}, {"error", "FileNotFound"}},
                     {{"node", "fail"}, {"error", "bad"}},
                     {{"node", "sleeper"}, {"error", "Timeout"}},
                     {{"node", "code"}, {"error", "Validator exited 1 with no matching branch"}},
                     {{"node", "mcp:s/t"}, {"error", mcp_error.error().message}},
                     {{"node", "upper"}, {"input_size", 1}, {"output_size", 1}, {"delta", 0}}}));
  EXPECT_FALSE(result.failed);
  EXPECT_TRUE(manifest);
}

TEST_F(RunPipe, NodeWithoutCmdEndsTheRunWithoutRecordOrLogLine) {
  // A node with no cmd, or an empty one, ends the run with an error whatever its type. The earlier
  // node's record stays, the bare node adds neither record nor log line, and the manifest is still
  // written.
  for (std::string type : {"binary", "validator", "script", "anything"}) {
    for (std::optional<std::string> cmd :
         {std::optional<std::string>(), std::optional<std::string>("")}) {
      config::Node bare;
      bare.node_type = type;
      bare.cmd = cmd;
      auto p = logged(pipe_of({node("upper"), bare}));
      test::PipeTest::ManifestRun r{};
      auto err = test::capture_stderr([&] { r = run_with_manifest(p, "x"); });
      EXPECT_EQ(r.result.output, "Error: Node cmd must be defined for node type '" + type + "'");
      EXPECT_EQ(r.result.records.size(), 1u);
      EXPECT_TRUE(r.result.failed);
      EXPECT_TRUE(r.manifest_written);
      // upper logs an arrow as it starts and a check mark with its sizes, the change and its
      // percentage when it ends.
      EXPECT_EQ(err, "[PIPE] \u2192 upper\n[PIPE] \u2713 upper | 1 \u2192 1 chars (+0 | 0.0%)\n");
    }
  }
}

TEST_F(RunPipe, LogLinesOfASuccessAndAFailure) {
  tool("fail", R"(cat >/dev/null; exit 1)");
  auto err = test::capture_stderr([&] {
    run(logged(pipe_of({node("upper"), node("fail")})), "ab");
  });
  // A failed node logs a cross; its output counts as 0 chars, so 2 to 0 is -2 and -100.0%.
  EXPECT_EQ(err,
            "[PIPE] \u2192 upper\n[PIPE] \u2713 upper | 2 \u2192 2 chars (+0 | 0.0%)\n"
            "[PIPE] \u2192 fail\n[PIPE] \u2717 fail | 2 \u2192 0 chars (-2 | -100.0%)\n");
}

// The failure step of a finished child's I/O, fed directly.
TEST(CommandOutcome, TimeOutInSecondsAndWaitError) {
  config::Pipe p;
  config::ServerMap servers;
  std::optional<std::string> tool, next = "after";
  const TeeWithin anywhere;
  // A RunState and a Visit built by hand let command_outcome judge a CommandOutput with no child
  // run; 1999 is the node's time-out in milliseconds and next is its successor.
  RunState run{p, servers, tool, anywhere, {}, "in"};
  config::Node n;
  Visit visit{n, next, 1999, "prog", "prog", platform::now_instant(), 2};

  CommandOutput timed;
  timed.timed_out = true;
  // A time-out is a Stop that finalizes the manifest; 1999 ms is printed as 1.999s.
  auto stop = std::get<Stop>(command_outcome(run, visit, std::move(timed), "tee.txt"));
  EXPECT_EQ(stop.output, "--- [Morvane: Timeout] ---\nNode prog exceeded 1.999s.");
  EXPECT_TRUE(stop.finalize_manifest);

  CommandOutput broken;
  // A failed wait status gives the generic error banner carrying the wait error's message.
  broken.status = fail("No child processes");
  stop = std::get<Stop>(command_outcome(run, visit, std::move(broken), std::nullopt));
  EXPECT_EQ(stop.output, "--- [Morvane: Error] ---\nWait Error: No child processes");
  EXPECT_TRUE(stop.finalize_manifest);
  // Each stop appended its own record to run.records.
  EXPECT_EQ(run.records,
            (Records{{{"node", "prog"}, {"error", "Timeout"}},
                     {{"node", "prog"}, {"error", "Wait Error: No child processes"}}}));

  n.optional = true;
  broken.status = fail("again");
  // Once the node is optional the same kind of failure becomes a Next to the given successor, and
  // run.text keeps the node's input.
  auto go_on = std::get<Next>(command_outcome(run, visit, std::move(broken), std::nullopt));
  EXPECT_EQ(go_on.id, "after");
  EXPECT_EQ(run.text, "in");
}

// --- time-outs ---

TEST(NodeTimeout, SecondsToWholeMilliseconds) {
  constexpr auto kMax = std::numeric_limits<std::uint64_t>::max();
  struct Case {
    double seconds;
    std::uint64_t ms;
  };
  // Seconds become whole milliseconds by truncation, so 1.9999 gives 1999 and 0.0004 gives 0.
  // Zero, negatives, NaN and minus infinity give 0, and values past the uint64 range, infinity
  // included, saturate at its maximum. 4294967296 s shows that results beyond 32 bits are kept.
  const Case cases[] = {{0, 0},
                        {-1, 0},
                        {std::nan(""), 0},
                        {0.0004, 0},
                        {1.9999, 1999},
                        {0.2, 200},
                        {1.5, 1500},
                        {1e300, kMax},
                        {INFINITY, kMax},
                        {-INFINITY, 0},
                        {4294967296.0, 4294967296000u}};
  for (auto [seconds, ms] : cases) EXPECT_EQ(node_timeout_ms(seconds), ms) << seconds;
}

TEST(NodeTimeout, SecondsInTextsAreExactToTheMillisecond) {
  struct Case {
    std::uint64_t ms;
    std::string text;
  };
  // Milliseconds print as seconds with trailing zeros and a bare decimal point dropped: 60010 is
  // 60.01, 30000 is 30, and the uint64 maximum keeps all three decimals.
  const Case cases[] = {{30000, "30"},
                        {0, "0"},
                        {500, "0.5"},
                        {1250, "1.25"},
                        {1999, "1.999"},
                        {1001, "1.001"},
                        {60010, "60.01"},
                        {150, "0.15"},
                        {std::numeric_limits<std::uint64_t>::max(), "18446744073709551.615"}};
  for (const auto& c : cases) EXPECT_EQ(timeout_seconds(c.ms), c.text) << c.ms;
}

TEST(NodeTimeout, DefaultFromTheEnvironment) {
  struct Case {
    std::optional<std::string> value;
    std::uint64_t ms;
  };
  // Only a plain decimal with an optional plus is taken, and 0 is kept. A minus, a leading space,
  // a unit suffix, an empty value or a value past uint64 falls back to 30000 ms.
  const Case cases[] = {{{}, 30000},   {"+5000", 5000}, {"5000", 5000},
                        {"0", 0},      {"-5", 30000},   {" 5000", 30000},
                        {"5s", 30000}, {"", 30000},     {"18446744073709551616", 30000}};
  for (const auto& c : cases) {
    test::ScopedEnv env("PIPE_NODE_TIMEOUT_MS", c.value);
    EXPECT_EQ(default_timeout_ms(), c.ms) << c.value.value_or("(unset)");
  }
}

// --- the walk ---

TEST_F(RunPipe, LoopGuardStopsAfterExactlyHundredSteps) {
  // b goes back to a, so the walk never ends. The guard stops it after 100 steps, each of which
  // ran a node and left a record, and the run fails without a manifest.
  auto p = pipe_of({with_id(node("upper"), "a"), with_id(node("upper"), "b", "a")});
  auto [result, manifest] = run_with_manifest(p, "x");
  EXPECT_EQ(result.output,
            "--- [Morvane: Loop Guard] ---\nPipe 'p' exceeded 100 steps. Possible infinite loop.");
  EXPECT_EQ(result.records.size(), 100u);
  EXPECT_TRUE(result.failed);
  EXPECT_FALSE(manifest);
}

TEST_F(RunPipe, LoopGuardIsTestedBeforeTheLookup) {
  std::vector<config::Node> nodes(99, skipped());
  // 99 skipped nodes and a last one whose next is unknown make 100 steps. The lookup would be the
  // 101st, so the guard fires first and nothing about the unknown id is printed; only the last
  // node left a record.
  nodes.push_back(with_id(node("upper"), "last", "missing"));
  std::string err = test::capture_stderr([&] {
    auto result = run(pipe_of(nodes), "x");
    EXPECT_EQ(
        result.output,
        "--- [Morvane: Loop Guard] ---\nPipe 'p' exceeded 100 steps. Possible infinite loop.");
    EXPECT_EQ(result.records.size(), 1u);
  });
  EXPECT_EQ(err, "");

  nodes.back().next.reset();  // exactly 100 steps end normally
  EXPECT_EQ(run(pipe_of(nodes), "x").output, "X");
}

TEST_F(RunPipe, UnknownIdStopsWithALineAndFinalizes) {
  auto p = pipe_of({with_id(node("upper"), "a", "nowhere")});
  test::PipeTest::ManifestRun r{};
  auto err = test::capture_stderr([&] { r = run_with_manifest(p, "x"); });
  // The unknown id is reported once on standard error and again as the output; the run fails, and
  // the manifest is written all the same.
  EXPECT_EQ(err, "[Morvane] Unknown node id 'nowhere' in pipe 'p'. Stopping.\n");
  // The text reached so far is no answer: the run says what failed.
  EXPECT_EQ(r.result.output,
            "--- [Morvane: Error] ---\nUnknown node id 'nowhere' in pipe 'p'.");
  EXPECT_EQ(r.result.records.size(), 1u);
  EXPECT_TRUE(r.result.failed);
  EXPECT_TRUE(r.manifest_written);

  // Names on standard error cannot forge a line.
  p = pipe_of({with_id(node("upper"), "a", "no\nwhere")});
  // The newline in the id and the escape character in the pipe name are shown escaped in both the
  // output and the line on standard error.
  p.name = "p\x1b";
  err = test::capture_stderr([&] {
    EXPECT_EQ(run(p, "x").output,
              "--- [Morvane: Error] ---\nUnknown node id 'no\\nwhere' in pipe 'p\\x1b'.");
  });
  EXPECT_EQ(err, "[Morvane] Unknown node id 'no\\nwhere' in pipe 'p\\x1b'. Stopping.\n");
}

TEST_F(RunPipe, SequencesAreEnteredByNameAndNeverReturn) {
  // start enters the sequence seq by name; after its last node the run ends, so the main list's
  // second node never runs, giving x, then 1, 2 and 3.
  auto p = pipe_of({with_id(tag("1"), "start", "seq"), tag("never")});
  p.branch_sequences =
      std::map<std::string, std::vector<config::Node>>{{"seq", {tag("2"), tag("3")}}};
  auto result = run(p, "x");
  EXPECT_EQ(result.output, "x123");
  EXPECT_EQ(result.records.size(), 3u);
}

TEST_F(RunPipe, HopIntoASequenceCountsAsAStep) {
  // a enters s, whose only node b enters s again.
  auto p = pipe_of({with_id(tag("a"), "a", "s")});
  p.branch_sequences =
      std::map<std::string, std::vector<config::Node>>{{"s", {with_id(tag("b"), "b", "s")}}};
  auto result = run(p, "");
  // a, then (hop, b) 49 times, then the 100th step is a hop.
  EXPECT_EQ(result.records.size(), 50u);
  EXPECT_TRUE(result.output.starts_with("--- [Morvane: Loop Guard] ---"));
}

TEST_F(RunPipe, IdLookupBeforeSequenceNames) {
  using Sequences = std::map<std::string, std::vector<config::Node>>;
  // both is the id of a node and the name of a sequence; the node is chosen, so the output ends in
  // node, not sequence.
  auto both = pipe_of({with_id(tag("1"), "a", "both"), with_id(tag("node"), "both")});
  both.branch_sequences = Sequences{{"both", {tag("sequence")}}};
  EXPECT_EQ(run(both, "x").output, "x1node");

  // An empty sequence is entered and left at once, as an empty main list is: the run ends well.
  auto empty = pipe_of({with_id(tag("1"), "a", "empty"), tag("never")});
  empty.branch_sequences = Sequences{{"empty", {}}};
  std::string err = test::capture_stderr([&] {
    auto result = run(empty, "x");
    EXPECT_EQ(result.output, "x1");
    EXPECT_FALSE(result.failed);
  });
  // Entering the empty sequence prints nothing on standard error.
  EXPECT_EQ(err, "");
}

TEST_F(RunPipe, LaterEntriesWinTheIdTable) {
  // dup is the id of a main-list node and of a sequence node; the sequence's entry, added later,
  // wins.
  auto p = pipe_of({with_id(tag("1"), "a", "dup"), with_id(tag("main"), "dup")});
  p.branch_sequences =
      std::map<std::string, std::vector<config::Node>>{{"s", {with_id(tag("sequence"), "dup")}}};
  EXPECT_EQ(run(p, "x").output, "x1sequence");

  // Two nodes share the id a. The run starts at a, which resolves to the later node; that node is
  // last in the list, so the run ends after it with one record.
  auto twice = pipe_of({with_id(tag("first"), "a"), with_id(tag("second"), "a")});
  auto result = run(twice, "x");
  EXPECT_EQ(result.output, "xsecond");
  EXPECT_EQ(result.records.size(), 1u);
}

TEST_F(RunPipe, FalseConditionSkipsToTheDefaultSuccessorSilently) {
  std::string text(600, 'x');
  auto first = with_id(tag("1"), "a", "c");
  first.condition = "contains:zzz";
  // a's condition is false, so the walk goes to the list successor b rather than to a's next c; b
  // and c then append 2 and 3.
  auto p = logged(pipe_of({first, with_id(tag("2"), "b"), with_id(tag("3"), "c")}));
  PipeRunResult result;
  auto err = test::capture_stderr([&] { result = run(p, text); });
  EXPECT_EQ(result.output, text + "23");
  EXPECT_EQ(result.records.size(), 2u);
  // The skipped node logs nothing; each tag logs one char more, 1 of 600 being shown as 0.2%.
  EXPECT_EQ(err,
            "[PIPE] \u2192 tag\n[PIPE] \u2713 tag | 600 \u2192 601 chars (+1 | 0.2%)\n"
            "[PIPE] \u2192 tag\n[PIPE] \u2713 tag | 601 \u2192 602 chars (+1 | 0.2%)\n");
  // The echo guard was not consulted for the skipped node.
  EXPECT_FALSE(std::filesystem::exists(".pipe_cache/" + echo_file_name(text, "p", "a")));
}

// However a node ends, its echo file then holds that moment, so the same text run again runs it
// again, to the same result.
TEST_F(RunPipe, EveryWayANodeEndsLetsTheSameTextRunItAgain) {
  tool("fail", "cat >/dev/null; exit 1");
  tool("sleeper", "exec sleep 5");
  tool("killed", "cat >/dev/null; kill -9 $$");
  tool("code", R"(cat >/dev/null; echo "3 warnings"; exit "$1")");
  // change tweaks a copy of the node and gives it the id a, whose echo file the loop below reads.
  auto change = [](config::Node n, const std::function<void(config::Node&)>& how) {
    how(n);
    return with_id(std::move(n), "a");
  };
  auto validator = [&](const char* code) {
    return change(node("code", json::array({code})), [](config::Node& n) {
      n.node_type = "validator";
      n.branches = config::StringMap{{"0", "found"}};
    });
  };
  const std::string text(600, 'x');
  struct Case {
    const char* what;
    std::vector<config::Node> nodes;  // the first has the id "a"
  } cases[] = {
      {"success", {with_id(tag("1"), "a")}},
      {"a validator's branch", {validator("0"), tag("none"), with_id(tag("found"), "found")}},
      {"no branch of a validator", {validator("1")}},
      {"a non-zero exit", {with_id(node("fail"), "a")}},
      {"an optional failure", {change(node("fail"), [](auto& n) { n.optional = true; })}},
      {"a time-out", {change(node("sleeper"), [](auto& n) { n.timeout = 0.1; })}},
      {"a child killed by a signal", {with_id(node("killed"), "a")}},
      {"a program not found", {with_id(node("ravlo-no-such-program"), "a")}},
      {"an MCP call that fails", {change({}, [](auto& n) { n.node_type = "mcp"; })}},
      {"no cmd", {change({}, [](auto&) {})}},
  };
  // The key comes from the text, the pipe name p and the id a, so both runs of a case share this
  // file.
  const std::string echo = ".pipe_cache/" + echo_file_name(text, "p", "a");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    auto p = pipe_of(c.nodes);
    auto first = run(p, text);
    auto before = util::unix_seconds(platform::now_utc());
    // However the node ended, its echo file holds a time no later than now, so the second run is
    // not passed over and matches the first in output and records.
    EXPECT_LE(std::stoll(test::read_all(echo)), before);
    auto again = run(p, text);
    EXPECT_EQ(again.output, first.output);
    EXPECT_EQ(again.records, first.records);
  }
}

// In a nested run a node passed over as an echo says so once on standard error, its id escaped;
// a run without the mark runs it.
TEST_F(RunPipe, NodePassedOverAsAnEchoSaysSo) {
  const std::string text(600, 'x');
  const std::string said =
      "[Morvane] Echo guard: node a\\tb passed over (the same text is being worked on)\n";
  struct Case {
    std::optional<std::string> mark;
    std::string output, err;
  } cases[] = {{kNestedRunMarkValue, text + "2", said}, {std::nullopt, text + "12", ""}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.mark.value_or("no mark"));
    test::ScopedEnv nested(kNestedRunMark, c.mark);
    auto p = pipe_of({with_id(tag("1"), "a\tb"), tag("2")});
    std::filesystem::create_directories(".pipe_cache");
    test::write_text(".pipe_cache/" + echo_file_name(text, "p", "a\tb"), "99999999999");
    PipeRunResult result;
    auto err = test::capture_stderr([&] { result = run(p, text); });
    EXPECT_EQ(result.output, c.output);
    EXPECT_EQ(err, c.err);
  }
}

// A node's child that has its whole text finds the node's echo file armed, so that a pipe that
// reaches itself with that text passes the node over; large texts are armed once their hash is
// known, before the child has the last byte. The next node's child finds it ended.
TEST_F(RunPipe, ChildWithItsWholeTextFindsItsNodeArmedUntilItEnds) {
  // peek passes its input on, then appends what the echo file named by its argument holds at that
  // moment.
  tool("peek", R"sh(cat; printf ' %s' "$(cat ".pipe_cache/$1")")sh");
  // 600 bytes and kEchoBackgroundBytes cover both ways a text is armed: at once, or once its hash
  // is known while the child is still being fed.
  for (std::size_t size : {std::size_t{600}, kEchoBackgroundBytes}) {
    SCOPED_TRACE(size);
    const std::string text(size, 'x'), echo = echo_file_name(text, "p", "a");
    auto peek = node("peek", json::array({echo}));
    auto before = util::unix_seconds(platform::now_utc());
    // Both peek nodes read the first node's echo file: the first sees it armed while at work, the
    // second sees it after the first ended.
    auto result = run(pipe_of({with_id(peek, "a"), peek}), text);
    ASSERT_EQ(result.records.size(), 2u);
    std::int64_t while_at_work = 0, after = 0;
    // The output is the text followed by the two values, which sscanf reads from size bytes in.
    ASSERT_EQ(std::sscanf(result.output.c_str() + size, " %ld %ld", &while_at_work, &after), 2);
    // Armed means a time at least 30 s past the run's start; ended means a time no later than now.
    EXPECT_GE(while_at_work, before + 30);
    EXPECT_LE(after, util::unix_seconds(platform::now_utc()));
  }
}

// Large texts are armed through their node's input while it runs, under the key of the text the
// node was given although the next node's output reuses that text's storage; each holds its
// node's end by the time the run returns.
TEST_F(RunPipe, LargeTextsHoldTheirNodesEndsWhenTheRunReturns) {
  std::string text(kEchoBackgroundBytes, 'x'), upper(kEchoBackgroundBytes, 'X');
  auto result = run(pipe_of({node("upper"), tag("1"), tag("2")}), text);
  ASSERT_TRUE(result.output == upper + "12");
  auto now = util::unix_seconds(platform::now_utc());
  // Unnamed nodes are keyed as __node_N__ by position; each echo file is keyed by the text its
  // node was given and holds a time no later than now.
  for (const auto& [input, id] : std::vector<std::pair<std::string, std::string>>{
           {text, "__node_0__"}, {upper, "__node_1__"}, {upper + "1", "__node_2__"}})
    EXPECT_LE(std::stoll(test::read_all(".pipe_cache/" + echo_file_name(input, "p", id))), now)
        << id;
}

// A command's output is its successor's text, under the successor's key: an echo of that text is
// caught, and a successor passed over by its condition leaves the text to the next node's key.
TEST_F(RunPipe, OutputsHashedWhileTheyArriveGiveTheSuccessorsKeys) {
  test::ScopedEnv nested(kNestedRunMark, kNestedRunMarkValue);
  std::string lower(kEchoBackgroundBytes, 'x'), upper(kEchoBackgroundBytes, 'X');
  auto p = pipe_of({with_id(node("upper"), "a"), with_id(node("cat"), "b")});
  std::filesystem::create_directories(".pipe_cache");
  // b's echo file is preset under the upper-cased text, which is b's input, so in this nested run
  // b is passed over and only upper leaves a record.
  test::write_text(".pipe_cache/" + echo_file_name(upper, "p", "b"), "99999999999");
  PipeRunResult again;
  test::capture_stderr([&] { again = run(p, lower); });
  EXPECT_TRUE(again.output == upper);
  ASSERT_EQ(again.records.size(), 1u);  // b passed over
  EXPECT_EQ(again.records[0]["node"], "upper");

  auto passed_over = with_id(node("upper"), "d");
  passed_over.condition = "size:>100000000";
  // d's condition is false for this size, so d is passed over and the upper-cased text goes to e's
  // key; no echo file is made for d.
  auto q = pipe_of({with_id(node("upper"), "c"), passed_over, with_id(tag("!"), "e")});
  auto result = run(q, lower);
  EXPECT_TRUE(result.output == upper + "!");
  EXPECT_TRUE(std::filesystem::exists(".pipe_cache/" + echo_file_name(upper, "p", "e")));
  EXPECT_FALSE(std::filesystem::exists(".pipe_cache/" + echo_file_name(upper, "p", "d")));
}

// A loop back to a node with the same text runs it again: the loop guard ends it, not the echo
// guard.
TEST_F(RunPipe, LoopRevisitingANodeWithTheSameTextRunsItAgain) {
  std::string text(600, 'x');
  // b loops back to a with the same text; a runs every time, and the 100-step guard ends the walk
  // with 100 records.
  auto result = run(pipe_of({with_id(node("cat"), "a"), with_id(node("cat"), "b", "a")}), text);
  EXPECT_EQ(result.output,
            "--- [Morvane: Loop Guard] ---\nPipe 'p' exceeded 100 steps. Possible infinite loop.");
  EXPECT_EQ(result.records.size(), 100u);
}

// In a nested run, a large input whose first node is at work on it elsewhere passes that node
// over, and the next one runs on the same text under a key of its own.
TEST_F(RunPipe, LargeInputOfANodeAtWorkPassesItOver) {
  test::ScopedEnv nested(kNestedRunMark, kNestedRunMarkValue);
  std::string text(kEchoBackgroundBytes, 'x');
  auto p = pipe_of({with_id(node("upper"), "a"), with_id(tag("!"), "b")});
  std::filesystem::create_directories(".pipe_cache");
  // a's echo file is preset with a value well above the current unix time, marking a as at work
  // elsewhere.
  test::write_text(".pipe_cache/" + echo_file_name(text, "p", "a"), "99999999999");
  PipeRunResult result;
  // run_pipe is called directly on an owned copy of the large text.
  test::capture_stderr([&] { result = run_pipe(p, {}, std::string(text)); });
  ASSERT_EQ(result.records.size(), 1u);  // a passed over
  EXPECT_TRUE(result.output == text + "!");
  // With a value in the past the guard lets a run, so both nodes leave a record.
  test::write_text(".pipe_cache/" + echo_file_name(text, "p", "a"), "1000");
  EXPECT_EQ(run_pipe(p, {}, std::move(text)).records.size(), 2u);  // a ran
}

}  // namespace
}  // namespace ravlo::orchestrator
