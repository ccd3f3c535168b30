// `ravlo run-dynamic` end to end: the ad-hoc pipe, its banner and event, and the checks that
// come before the input is read.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>

#include "support/ledger_text.h"
#include "support/run_binary.h"

namespace ravlo::test {
namespace {

// Reads the folder's default ledger with its times masked.
std::string ledger_of(const TempDir& dir) {
  return mask_ledger_times(read_all(dir.path(".pipe_telemetry.jsonl")));
}

TEST(RunDynamicCommand, RunsRepairedNodeArrayAsDynamicPipe) {
  TempDir dir;
  // The node array is not strict JSON, since its key and value are bare, and it still runs; the
  // ad-hoc pipe takes the name "dynamic".
  RunResult r = run_ravlo(dir, {"run-dynamic", "[{cmd: tac}]", "--verbose"}, "a\nb\n");
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(mask_banner_latency(r.out),
            "--- [Morvane: dynamic] ---\n"
            "\U0001F4CA Context: 0.0% Reduction (0.0KB -> 0.0KB)\n"
            "\u2714 Guard: Trace-Verified (No Echo)\n"
            "\u26a1 Latency: Nms\n"
            "Nodes: tac\n"
            "-----------------------------\n"
            "b\na\n");
  // The event id ends in run-dynamic; tac reverses "a\nb\n", so the event holds 4 characters in
  // and 4 out.
  EXPECT_EQ(ledger_of(dir),
            masked_ledger_line({"cli", "dynamic:cli:run-dynamic", 4, 4, "Generic CLI", "dynamic"}));
}

TEST(RunDynamicCommand, FailureIsPrintedAndEndsWithStatusOne) {
  TempDir dir;
  RunResult r = run_ravlo(dir, {"run-dynamic", R"([{"cmd": "false"}])"}, "x");
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, "Error in node false: exit status 1\n");
  EXPECT_EQ(r.err, "");
  // 34 is the length of "Error in node false: exit status 1" without its line feed.
  EXPECT_EQ(ledger_of(dir),
            masked_ledger_line({"cli", "dynamic:cli:run-dynamic", 1, 34, "Generic CLI", "dynamic"}));
}

// A command holding a '/' names a file: never one of the same name found on PATH.
TEST(RunDynamicCommand, ACommandWithASlashIsNeverLookedUpOnPath) {
  TempDir dir;
  RunResult r = run_ravlo(dir, {"run-dynamic", R"([{"cmd": "./tac"}])"}, "a\nb\n");
  // With no such file yet, "./tac" fails as a missing dependency even though tac itself is found
  // on PATH in the first test.
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, "--- [Morvane: Dependency Error] ---\nDependency not found in PATH: ./tac\n");
  ::chmod(dir.write("tac", "#!/bin/sh\necho mine\n").c_str(), 0755);
  r = run_ravlo(dir, {"run-dynamic", R"([{"cmd": "./tac"}])"}, "a\nb\n");
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "mine\n");
}

TEST(RunDynamicCommand, EmptyInputEndsSilently) {
  TempDir dir;
  RunResult r = run_ravlo(dir, {"run-dynamic", R"([{"cmd": "tac"}])"}, "");
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, "");
  // Empty input runs nothing and records no event.
  EXPECT_FALSE(std::filesystem::exists(dir.path(".pipe_telemetry.jsonl")));
}

TEST(RunDynamicCommand, NodesAreCheckedBeforeTheInput) {
  TempDir dir;
  const std::string missing = dir.path("missing.txt");
  // Shell utilities are refused even when given with a path, so /bin/bash and ../../bin/sh fail
  // like sed, and with --allow-shell a quillon-cli node is still required last; control bytes in a
  // cmd print escaped, ESC as \x1b.
  struct Case {
    std::vector<std::string> args;
    std::string err;
  } cases[] = {
      {{"run-dynamic", "[", "--input-file", missing},
       "ravlo: error: nodes_json is not valid JSON: EOF while parsing a list at line 1 column 1\n"},
      {{"run-dynamic", R"({"cmd": "tac"})"},
       "ravlo: error: nodes_json is not valid JSON: invalid type: map, expected a sequence at line "
       "1 column 0\n"},
      {{"run-dynamic", R"([{"type": "mcp", "tool": "t"}])", "--input-file", missing},
       "ravlo: error: MCP node at index 0 is missing required key 'server'.\n"},
      {{"run-dynamic", R"([{"cmd": "sed"}])"},
       "ravlo: error: Node cmd 'sed' is a shell utility. Set allow_shell=True to enable shell "
       "utility "
       "nodes. The final node must be quillon-cli to guarantee context safety.\n"},
      {{"run-dynamic", R"([{"cmd": "sed"}])", "--allow-shell"},
       "ravlo: error: Pipes containing shell utilities must end with a quillon-cli node to "
       "guarantee "
       "context safety. Last node cmd was 'sed'. Add a terminal node: {\"cmd\": \"quillon-cli\", "
       "\"args\": [\"--rate\", \"0.5\"]}.\n"},
      {{"run-dynamic", R"([{"cmd": "/bin/bash"}])"},
       "ravlo: error: Node cmd '/bin/bash' is a shell utility. Set allow_shell=True to enable "
       "shell utility nodes. The final node must be quillon-cli to guarantee context safety.\n"},
      {{"run-dynamic", R"([{"cmd": "../../bin/sh"}])"},
       "ravlo: error: Node cmd '../../bin/sh' is a shell utility. Set allow_shell=True to enable "
       "shell utility nodes. The final node must be quillon-cli to guarantee context safety.\n"},
      {{"run-dynamic", R"([{"cmd": "a\u001b>b"}])"},
       "ravlo: error: Node cmd 'a\\x1b>b' contains shell metacharacters. Use args[] for arguments "
       "- cmd must be a bare executable name.\n"},
      {{"run-dynamic", R"([{"cmd": "tac"}])", "--input-file", missing},
       "ravlo: error: Cannot read input: " + missing + ": No such file or directory\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.args));
    // Every case gets empty stdin, yet fails instead of ending silently, because the nodes are
    // checked before the input is read; a missing input file is reported only once the nodes pass,
    // as the last case shows.
    RunResult r = run_ravlo(dir, c.args, "");
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, c.err);
  }
  // No case leaves a ledger behind.
  EXPECT_FALSE(std::filesystem::exists(dir.path(".pipe_telemetry.jsonl")));
}

}  // namespace
}  // namespace ravlo::test
