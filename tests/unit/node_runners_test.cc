/*
 * Runs three node kinds through the pipe engine: validators, scripts with their mandate files, and
 * a misconfigured MCP call. A validator runs a command and picks a branch sequence by matching its
 * exit code against the branch keys, with "default" as the fallback. A script node looks up its
 * cmd in the script folder: it runs a .py file with Python, wraps the text with a readable .md
 * mandate, or otherwise runs the cmd as a program. The tests compare the final output and the
 * per-node records, and where relevant the log lines, the tee file and whether a manifest was
 * written.
 */
#include <gtest/gtest.h>

#include <filesystem>

#include "orchestrator/engine.h"
#include "mcp/client.h"
#include "support/pipe_fixture.h"

namespace ravlo::orchestrator {
namespace {

using nlohmann::json;
using Records = std::vector<NodeRecord>;
using Sequences = std::map<std::string, std::vector<config::Node>>;

// --- validator ---

class Validator : public test::PipeTest {
 protected:
  void SetUp() override {
    // Exits with $1 after printing $2 (when given) and "why" on standard error.
    tool("code", R"(cat >/dev/null; printf '%s' "$2"; printf 'why' >&2; exit "$1")");
    // The tool kills itself with signal 9, so its exit code is reported as -9.
    tool("crash", "kill -9 $$");
    // Appends $1 to the passing text, which marks which node or sequence ran.
    tool("tag", R"(cat; printf '%s' "$1")");
  }
  // The validator, then a node that only its `next` would reach; "ok" and "fix" are sequences.
  config::Pipe pipe(config::Node validator, std::optional<config::StringMap> branches) {
    // The node type and the branches are set here, so each case supplies only the command.
    validator.node_type = "validator";
    validator.branches = std::move(branches);
    // The validator's next points at "never"; an output ending in "-never" means no branch was
    // taken.
    auto p = pipe_of({with_id(std::move(validator), "v", "never"),
                      with_id(node("tag", json::array({"-never"})), "never")});
    // Branch values name these sequences, and each sequence tags the text with its own name.
    p.branch_sequences = Sequences{{"ok", {node("tag", json::array({"-ok"}))}},
                                   {"fix", {node("tag", json::array({"-fix"}))}}};
    return p;
  }
};

TEST_F(Validator, ChoosesTheBranchByExitCode) {
  struct Case {
    config::Node validator;
    config::StringMap branches;
    std::string output;
    json record;
  };
  // The cases show stdout replacing the text ("new"), a fall back to "default" when exit 5 matches
  // no key, and a death by signal matched as "-9" rather than as "247".
  const Case cases[] = {
      {node("code", json::array({"0"})),
       {{"0", "ok"}, {"default", "fix"}},
       "in-ok",
       {{"node", "code"}, {"validator_code", 0}, {"branch", "ok"}}},
      {node("code", json::array({"2", "new"})),
       {{"2", "fix"}, {"default", "ok"}},
       "new-fix",
       {{"node", "code"}, {"validator_code", 2}, {"branch", "fix"}}},
      {node("code", json::array({"5"})),
       {{"02", "fix"}, {"default", "ok"}},
       "in-ok",
       {{"node", "code"}, {"validator_code", 5}, {"branch", "ok"}}},
      {node("crash"),
       {{"-9", "fix"}, {"247", "ok"}},
       "in-fix",
       {{"node", "crash"}, {"validator_code", -9}, {"branch", "fix"}}},
  };
  for (const auto& c : cases) {
    // Each run gives two records: the validator's, holding its code and branch, and that of the
    // branch's node.
    auto result = run(pipe(c.validator, c.branches), "in");
    EXPECT_EQ(result.output, c.output);
    EXPECT_FALSE(result.failed);
    ASSERT_EQ(result.records.size(), 2u);
    EXPECT_EQ(result.records[0], c.record);
  }
}

TEST_F(Validator, NoMatchingBranchFailsAndFinalizes) {
  // When no key matches and there is no default, the run fails whether the map holds other keys or
  // is empty.
  for (const auto& branches : {config::StringMap{{"1", "fix"}}, config::StringMap{}}) {
    auto [result, manifest] =
        run_with_manifest(pipe(node("code", json::array({"0"})), branches), "in");
    // The output is "Error in node" plus the validator's stderr, the record holds the no-match
    // message, and a manifest is still written.
    EXPECT_EQ(result.output, "Error in node code: why");
    EXPECT_EQ(
        result.records,
        (Records{{{"node", "code"}, {"error", "Validator exited 0 with no matching branch"}}}));
    EXPECT_TRUE(result.failed);
    EXPECT_TRUE(manifest);
  }
  // A validator that says nothing is named by what it failed on.
  tool("silent", "cat >/dev/null; exit 3");
  // When stderr is empty, the shown message falls back to the no-match text.
  EXPECT_EQ(run(pipe(node("silent"), config::StringMap{{"0", "ok"}}), "in").output,
            "Error in node silent: Validator exited 3 with no matching branch");
}

TEST_F(Validator, WithoutBranchesItIsAPlainCommand) {
  // Without a branches map a non-zero exit is an ordinary command failure: the record's error is
  // the stderr, and no manifest is written.
  auto [result, manifest] =
      run_with_manifest(pipe(node("code", json::array({"1"})), std::nullopt), "in");
  EXPECT_EQ(result.output, "Error in node code: why");
  EXPECT_EQ(result.records, (Records{{{"node", "code"}, {"error", "why"}}}));
  EXPECT_FALSE(manifest);
  // On exit 0 the validator's stdout flows on to its next node, "never".
  EXPECT_EQ(run(pipe(node("code", json::array({"0", "out"})), std::nullopt), "in").output,
            "out-never");
}

// --- script and mandate ---

class Script : public test::PipeTest {
 protected:
  // Points the script folder at "scripts" inside the test directory for every Script test.
  test::ScopedEnv folder{"PIPE_SCRIPT_DIR", dir.path("scripts")};
  static config::Node script(std::string cmd, json args = json::array()) {
    // Script nodes reuse the command-node builder and change only the type.
    auto n = node(std::move(cmd), std::move(args));
    n.node_type = "script";
    return n;
  }
};

TEST_F(Script, PythonFileWinsAndIsRecordedUnderItsCmd) {
  dir.write("scripts/up.py",
            "import sys\nprint(sys.stdin.read().upper() + '|' + ','.join(sys.argv[1:]), end='')\n");
  // Both up.py and up.md exist; the .py file is the one that runs.
  dir.write("scripts/up.md", "not used");
  PipeRunResult result;
  auto err = test::capture_stderr([&] {
    result = run(logged(pipe_of({script("up", json::array({"a", 1, "b"}))})), "x");
  });
  EXPECT_EQ(result.output, "X|a,b");
  // The record uses the bare cmd "up" while the log says "script:up"; 1 → 5 chars gives a delta of
  // 4 and +400.0%.
  EXPECT_EQ(result.records,
            (Records{{{"node", "up"}, {"input_size", 1}, {"output_size", 5}, {"delta", 4}}}));
  EXPECT_EQ(err,
            "[PIPE] \u2192 script:up\n[PIPE] \u2713 script:up | 1 \u2192 5 chars (+4 | 400.0%)\n");
}

TEST_F(Script, PythonFailureNamesTheBareCmd) {
  dir.write("scripts/bad.py", "import sys\nsys.stderr.write('boom\\n')\nsys.exit(2)\n");
  auto result = run(pipe_of({script("bad")}), "x");
  // The output keeps the stderr as written, with its newline, while the record's error is trimmed
  // to "boom".
  EXPECT_EQ(result.output, "Error in node bad: boom\n");
  EXPECT_EQ(result.records, (Records{{{"node", "bad"}, {"error", "boom"}}}));
}

TEST_F(Script, MandateWrapsTheTextWithoutStartingAnything) {
  dir.write("scripts/brief.md", "Do X.");
  dir.write("scripts/empty.md", "");
  auto brief = with_id(script("brief"), "b", "e");
  brief.tee = config::TeeConfig{"file", "tee.txt", "write"};
  // A tee and a zero timeout are set, yet the mandate still produces output and no tee file
  // appears.
  brief.timeout = 0;
  // brief's next is "e", so the command node between them is skipped.
  auto p = logged(pipe_of({brief, node("ravlo-never-reached"), with_id(script("empty"), "e")}));
  PipeRunResult result;
  auto err = test::capture_stderr([&] { result = run(p, "x"); });
  // A mandate's text is a banner, the file body, a blank line, "[Content]", and then the incoming
  // text; an empty mandate file still adds this frame.
  std::string inner = "--- [Morvane: Mandate (brief)] ---\nDo X.\n\n[Content]\nx";
  // The second mandate wraps the first one's output, so the later frame is outermost.
  EXPECT_EQ(result.output, "--- [Morvane: Mandate (empty)] ---\n\n\n[Content]\n" + inner);
  auto in = static_cast<int>(inner.size()), out = static_cast<int>(result.output.size());
  // Mandate records are named "script:NAME (mandate)", with sizes taken before and after wrapping.
  EXPECT_EQ(result.records, (Records{{{"node", "script:brief (mandate)"},
                                      {"input_size", 1},
                                      {"output_size", in},
                                      {"delta", in - 1}},
                                     {{"node", "script:empty (mandate)"},
                                      {"input_size", in},
                                      {"output_size", out},
                                      {"delta", out - in}}}));
  // Only the start of the log is compared, since the exit line carries a timing.
  EXPECT_TRUE(err.starts_with("[PIPE] \u2192 script:brief\n[PIPE] \u2713 script:brief | "));
  EXPECT_FALSE(std::filesystem::exists("tee.txt"));
}

TEST_F(Script, UnreadableMandateOrNoFileRunsTheCmdAsACommand) {
  tool("bad", "tr a-z A-Z");
  tool("plain", "tr a-z A-Z");
  // A .md file that is not valid UTF-8 is not used as a mandate, so "bad" runs as a command
  // instead.
  dir.write("scripts/bad.md", "\xff not UTF-8");
  PipeRunResult result;
  auto err = test::capture_stderr([&] {
    result = run(logged(pipe_of({script("bad"), script("plain")})), "x");
  });
  EXPECT_EQ(result.output, "X");
  EXPECT_EQ(result.records,
            (Records{{{"node", "bad"}, {"input_size", 1}, {"output_size", 1}, {"delta", 0}},
                     {{"node", "plain"}, {"input_size", 1}, {"output_size", 1}, {"delta", 0}}}));
  // The cmd that fell back from an unreadable mandate is logged as script:bad, while the one with
  // no file at all is logged by its bare name.
  EXPECT_EQ(err,
            "[PIPE] \u2192 script:bad\n[PIPE] \u2713 script:bad | 1 \u2192 1 chars (+0 | 0.0%)\n"
            "[PIPE] \u2192 plain\n[PIPE] \u2713 plain | 1 \u2192 1 chars (+0 | 0.0%)\n");
}

TEST_F(Script, MissingScriptIsNamedAsAMissingProgramIs) {
  auto result = run(pipe_of({script("ravlo-no-such-script")}), "x");
  // With no file in the folder and no such program on PATH, the node fails with the dependency
  // banner, and its record says FileNotFound.
  EXPECT_EQ(result.output,
            "--- [Morvane: Dependency Error] ---\nDependency not found in PATH: ravlo-no-such-script");
  EXPECT_EQ(result.records,
            (Records{{{"node", "ravlo-no-such-script"}, {"error", "FileNotFound"}}}));
  EXPECT_TRUE(result.failed);
}

TEST_F(Script, DefaultFolderIsUnderTheWorkingDirectory) {
  // With the variable unset, the folder is looked up under the working directory, as the file
  // written below shows.
  test::ScopedEnv unset("PIPE_SCRIPT_DIR", std::nullopt);
  dir.write(".gemini/scripts/m.md", "M");
  EXPECT_EQ(run(pipe_of({script("m")}), "x").output,
            "--- [Morvane: Mandate (m)] ---\nM\n\n[Content]\nx");
  test::ScopedEnv empty("PIPE_SCRIPT_DIR", "");  // the working folder itself
  dir.write("here.md", "H");
  EXPECT_EQ(run(pipe_of({script("here")}), "x").output,
            "--- [Morvane: Mandate (here)] ---\nH\n\n[Content]\nx");
}

// --- MCP ---

class Mcp : public test::PipeTest {};

TEST_F(Mcp, CallErrorEndsTheRunInTheMcpBanner) {
  config::Node call;
  call.node_type = "mcp";
  call.tool = "t";
  call.tee = config::TeeConfig{"file", "tee.txt", "write"};
  // A node with no server is first called directly to get the exact error text the engine must
  // show; that call must fail without timing out.
  auto expected = mcp::call_mcp_tool(call, {}, "x", {});
  ASSERT_FALSE(expected.has_value());
  ASSERT_FALSE(expected.error().timed_out);

  test::PipeTest::ManifestRun r{};
  auto err = test::capture_stderr([&] { r = run_with_manifest(logged(pipe_of({call})), "x"); });
  EXPECT_EQ(r.result.output, "--- [Morvane: MCP Error] ---\n" + expected.error().message);
  EXPECT_EQ(r.result.records, (Records{{{"node", "mcp:/t"}, {"error", expected.error().message}}}));
  // No manifest is written for this failure.
  EXPECT_FALSE(r.manifest_written);
  // The node is logged as "mcp:/t", with the server name empty, and its failed exit shows 1 → 0
  // chars.
  EXPECT_EQ(err, "[PIPE] \u2192 mcp:/t\n[PIPE] \u2717 mcp:/t | 1 \u2192 0 chars (-1 | -100.0%)\n");
  // The tee still receives the input and a tee banner even though the node failed.
  EXPECT_TRUE(test::read_all("tee.txt").starts_with("x\n--- [Morvane: Tee @ mcp:/t | "));
}

}  // namespace
}  // namespace ravlo::orchestrator
