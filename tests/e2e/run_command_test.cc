// `ravlo run` end to end: output and newline rule, banner, variables, slicing, manifest, the
// ledger line, and every error of the command with its status.
#include <gtest/gtest.h>

#include <filesystem>
#include <tuple>
#include <nlohmann/json.hpp>

#include "support/fake_mcp.h"
#include "support/lease.h"
#include "support/ledger_text.h"
#include "support/run_binary.h"

namespace ravlo::test {
namespace {

using nlohmann::json;

// Six pipes, written as pipes.json by each Sandbox and found without --config; their order here is
// the order of the "Available:" list that a missing pipe prints.
constexpr const char* kPipes = R"({"pipes": [
  {"name": "up", "nodes": [{"cmd": "tr", "args": ["a-z", "A-Z"]}]},
  {"name": "same", "nodes": [{"cmd": "cat"}]},
  {"name": "silent", "nodes": [{"cmd": "true"}]},
  {"name": "empty", "nodes": []},
  {"name": "env", "nodes": [{"cmd": "printenv", "args": ["A", "B"]}]},
  {"name": "fails", "nodes": [{"cmd": "false"}]}
]})";

struct Sandbox {
  TempDir dir;
  Sandbox() {
    dir.write("pipes.json", kPipes);
    dir.write("none.json", R"({"pipes": []})");
  }
  std::string ledger_path() const { return dir.path(".pipe_telemetry.jsonl"); }
  bool has_ledger() const { return std::filesystem::exists(ledger_path()); }
  // Times are masked so the whole line can be compared against masked_ledger_line.
  std::string ledger() const { return mask_ledger_times(read_all(ledger_path())); }
};

// The event `ravlo run` records for one pipe: id "PIPE:cli:run", the input and output character
// counts, and the pipe's name last.
LedgerEvent run_event(const std::string& pipe, std::uint64_t in, std::uint64_t out) {
  return {"cli", pipe + ":cli:run", in, out, "Generic CLI", pipe};
}

TEST(RunCommand, PrintsOutputWithNewlineRuleAndRecordsOneEvent) {
  struct Case {
    std::string pipe, input, out;
    std::uint64_t final_chars;  // the pipe's own output, before any newline is added
  } cases[] = {
      {"up", "hello", "HELLO\n", 5},                     // a newline is added
      {"same", "a\n", "a\n", 2},                         // none when there is one
      {"silent", "text", "", 0},       // an empty output prints nothing
      {"empty", "text", "text\n", 4},  // no nodes: the input comes back
  };
  // For "up", "hello" gives "HELLO", 5 characters, so one line feed is added when it is printed,
  // and the event holds 5 in and 5 out.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.pipe);
    Sandbox box;
    RunResult r = run_ravlo(box.dir, {"run", c.pipe}, c.input);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.out, c.out);
    // The output count is final_chars, never the printed size: "up" prints 6 characters but
    // records 5.
    EXPECT_EQ(box.ledger(), masked_ledger_line(run_event(c.pipe, c.input.size(), c.final_chars)));
  }
}

// Every way a run can end: the text is printed as it is, the run is recorded, and the status
// says whether the text is the distilled one (0) or a failure (1).
TEST(RunCommand, StatusSaysWhetherTheRunEndedOnAFailure) {
  // hang is a fake server that gives no answer to tools/call, so only the node's 0.5 s timeout
  // ends it; refuses answers the tool call with isError set.
  const json hang = {{"on", {{"tools/call", {{{"hang", true}}}}}}};
  const json refuses = test::on_tool_call(
      {{{"result",
         {{"content", {{{"type", "text"}, {"text", "MCP error -32602: a is no number"}}}},
          {"isError", true}}}}});
  // One config for all cases; the MCP pipes point at the two fake servers or at "ghost", which the
  // servers registry lacks.
  const json config = {{"servers",
                        {{"hang", {{"command", fake_mcp_command(hang)}}},
                         {"refuses", {{"command", fake_mcp_command(refuses)}}}}},
                       {"pipes", json::parse(R"([
  {"name": "ok", "nodes": [{"cmd": "cat"}]},
  {"name": "optional", "nodes": [{"cmd": "false", "optional": true}, {"cmd": "cat"}]},
  {"name": "marker", "nodes": [{"cmd": "false"}]},
  {"name": "vars", "vars": {"RAVLO_TEST_NEEDED": ""}, "nodes": [{"cmd": "cat"}]},
  {"name": "arg-var", "nodes": [{"cmd": "cat", "args": ["${RAVLO_TEST_UNSET}"]}]},
  {"name": "loop", "nodes": [{"id": "a", "cmd": "cat", "next": "a"}]},
  {"name": "no-cmd", "nodes": [{"type": "validator"}]},
  {"name": "missing", "nodes": [{"cmd": "ravlo-no-such-program"}]},
  {"name": "slow", "nodes": [{"cmd": "sleep", "args": ["10"], "timeout": 0.25}]},
  {"name": "fails", "nodes": [{"cmd": "false"}]},
  {"name": "says", "nodes": [{"cmd": "sh", "args": ["-c", "printf oops >&2; exit 2"]}]},
  {"name": "validator", "nodes": [{"type": "validator", "cmd": "false", "branches": {"0": "x"}}]},
  {"name": "mcp", "nodes": [{"type": "mcp", "server": "ghost", "tool": "t"}]},
  {"name": "mcp-slow", "nodes": [{"type": "mcp", "server": "hang", "tool": "t", "timeout": 0.5}]},
  {"name": "mcp-refused", "nodes": [{"type": "mcp", "server": "refuses", "tool": "sum"}]},
  {"name": "mcp-optional", "nodes": [{"type": "mcp", "server": "refuses", "tool": "sum",
                                      "optional": true}, {"cmd": "cat"}]},
  {"name": "lost", "nodes": [{"cmd": "cat", "next": "nowhere"}]}
])")}};
  // The optional cases end with 0 though a node failed: the failed optional node is passed over
  // and cat still gets the text. marker ends with 0 too: a failing node on text that is that
  // marker gives the text back.
  struct Case {
    std::string pipe, input, out, err;
    int status;
  } cases[] = {
      {"ok", "x", "x\n", "", 0},
      {"optional", "x", "x\n", "", 0},
      {"marker", "--- [Quillon Audit] ---", "--- [Quillon Audit] ---\n", "", 0},
      {"vars", "x", "--- [Morvane: Variable Error] ---\nMissing pipe variable: RAVLO_TEST_NEEDED\n",
       "", 1},
      {"arg-var", "x",
       "--- [Morvane: Variable Error] ---\nMissing pipe variable: RAVLO_TEST_UNSET\n", "", 1},
      {"loop", "x",
       "--- [Morvane: Loop Guard] ---\nPipe 'loop' exceeded 100 steps. Possible infinite loop.\n",
       "", 1},
      {"no-cmd", "x", "Error: Node cmd must be defined for node type 'validator'\n", "", 1},
      {"missing", "x",
       "--- [Morvane: Dependency Error] ---\nDependency not found in PATH: ravlo-no-such-program\n",
       "", 1},
      {"slow", "x", "--- [Morvane: Timeout] ---\nNode sleep exceeded 0.25s.\n", "", 1},
      {"fails", "x", "Error in node false: exit status 1\n", "", 1},
      {"says", "x", "Error in node sh: oops\n", "", 1},
      {"validator", "x", "Error in node false: Validator exited 1 with no matching branch\n", "",
       1},
      {"mcp", "x",
       "--- [Morvane: MCP Error] ---\nMCP server 'ghost' not found in servers registry.\n", "", 1},
      {"mcp-slow", "x", "--- [Morvane: Timeout] ---\nMCP node hang/t exceeded 0.5s.\n", "", 1},
      {"mcp-refused", "x",
       "--- [Morvane: MCP Error] ---\nMCP tool 'sum' on server 'refuses' reported an error: MCP "
       "error -32602: a is no number\n",
       "", 1},
      {"mcp-optional", "x", "x\n", "", 0},
      {"lost", "x", "--- [Morvane: Error] ---\nUnknown node id 'nowhere' in pipe 'lost'.\n",
       "[Morvane] Unknown node id 'nowhere' in pipe 'lost'. Stopping.\n", 1},
  };
  // The ledger check takes c.out.size() - 1: for "ok", "x\n" is 2 characters and 1 is recorded;
  // the input count is 1 in every case.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.pipe);
    Sandbox box;
    box.dir.write("ends.json", config.dump());
    RunResult r = run_ravlo(box.dir, {"run", c.pipe, "--config", "ends.json"}, c.input);
    EXPECT_EQ(r.status, c.status);
    EXPECT_EQ(r.out, c.out);
    // Only "lost" writes to standard error: it prints its banner and also says on stderr that it
    // stops.
    EXPECT_EQ(r.err, c.err);
    // Every output here lacks a line feed of its own: the one printed is added.
    EXPECT_EQ(box.ledger(), masked_ledger_line(run_event(c.pipe, c.input.size(), c.out.size() - 1)));
  }
}

// MRV_TELEMETRY_FILE moves the ledger: the event lands in elsewhere/ledger.jsonl, whose folder did
// not exist before the run, and the default ledger is never made.
TEST(RunCommand, LedgerNamedByEnvironment) {
  Sandbox box;
  std::string ledger = box.dir.path("elsewhere/ledger.jsonl");
  // The input comes from the file; "abc\n" is 4 characters, and "ABC\n" already ends in a line
  // feed, so the event holds 4 in and 4 out.
  RunResult r = run_ravlo(box.dir, {"run", "up", "--input-file", box.dir.write("in.txt", "abc\n")},
                          std::nullopt, {{"MRV_TELEMETRY_FILE", ledger}});
  EXPECT_EQ(r.out, "ABC\n");
  EXPECT_FALSE(box.has_ledger());
  EXPECT_EQ(mask_ledger_times(read_all(ledger)), masked_ledger_line(run_event("up", 4, 4)));
}

// A ledger that cannot be written loses the run's event, and says so in one line; the run's
// own text and status stay what they are.
TEST(RunCommand, LedgerThatCannotBeWrittenIsNamedAndTheRunStands) {
  Sandbox box;
  // blocker is a plain file, so a ledger path through it fails with the not-a-directory error;
  // folder is a directory and is refused as not a regular file.
  box.dir.write("blocker", "x");
  std::filesystem::create_directories(box.dir.path("folder"));
  struct Case {
    std::string ledger, why;
  } cases[] = {
      {"blocker/ledger.jsonl", "blocker/ledger.jsonl: Not a directory"},
      {"folder", "folder: not a regular file"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.ledger);
    // A run that succeeds and a run that fails both print their usual output and status; only the
    // one stderr line is added.
    for (auto [pipe, out, status] : {std::tuple{"up", "HELLO\n", 0},
                                     std::tuple{"fails", "Error in node false: exit status 1\n", 1}}) {
      RunResult r = run_ravlo(box.dir, {"run", pipe}, "hello", {{"MRV_TELEMETRY_FILE", c.ledger}});
      EXPECT_EQ(r.status, status);
      EXPECT_EQ(r.out, out);
      EXPECT_EQ(r.err, "ravlo: could not record the run in the ledger " + c.why + "\n");
    }
  }
  // The failed writes leave blocker's content as it was.
  EXPECT_EQ(read_all(box.dir.path("blocker")), "x");
}

TEST(RunCommand, VerboseBannerComesBeforeTheOutput) {
  Sandbox box;
  RunResult r = run_ravlo(box.dir, {"run", "up", "-v"}, "hello\n");
  EXPECT_EQ(r.status, 0);
  // The banner goes to standard output ahead of the text, with the latency masked to N. For
  // "hello\n", 6 bytes in and out round to 0.0KB with 0.0% reduction, and with nothing cut the
  // Guard line stands where the warning below would be.
  EXPECT_EQ(mask_banner_latency(r.out),
            "--- [Morvane: up] ---\n"
            "\U0001F4CA Context: 0.0% Reduction (0.0KB -> 0.0KB)\n"
            "\u2714 Guard: Trace-Verified (No Echo)\n"
            "\u26a1 Latency: Nms\n"
            "Nodes: tr\n"
            "-----------------------------\n"
            "HELLO\n");
  // No node ran: no banner at all.
  RunResult none = run_ravlo(box.dir, {"run", "empty", "--verbose"}, "text");
  EXPECT_EQ(none.out, "text\n");

  // The sizes are the run's own, even when its first node is an optional one that failed.
  box.dir.write("sizes.json", R"({"pipes": [{"name": "cut", "nodes": [
    {"cmd": "false", "optional": true}, {"cmd": "head", "args": ["-c", "93"]}]}]})");
  // 1581 bytes read as 1.5KB and head's 93 as 0.1KB, and 1 - 93/1581 = 0.941 gives 94.1%; the
  // failed optional false is still listed among the nodes.
  RunResult cut =
      run_ravlo(box.dir, {"run", "cut", "-v", "--config", "sizes.json"}, std::string(1581, 'x'));
  EXPECT_EQ(cut.status, 0);
  EXPECT_EQ(mask_banner_latency(cut.out),
            "--- [Morvane: cut] ---\n"
            "\U0001F4CA Context: 94.1% Reduction (1.5KB -> 0.1KB)\n"
            "\u26a0\ufe0f WARNING: Content distilled. Line numbers DO NOT match raw source.\n"
            "\u26a1 Latency: Nms\n"
            "Nodes: false -> head\n"
            "-----------------------------\n" +
                std::string(93, 'x') + "\n");
}

TEST(RunCommand, VariablesSplitAtFirstEqualsLaterWins) {
  Sandbox box;
  RunResult r =
      run_ravlo(box.dir, {"run", "env", "--var", "A=b=c", "--var", "B=1", "--var", "B=2"}, "x");
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, "b=c\n2\n");
  // An empty name reaches the engine, which rejects it in its banner; the run still counts.
  Sandbox other;
  RunResult empty_name = run_ravlo(other.dir, {"run", "same", "--var", "=x"}, "x");
  EXPECT_EQ(empty_name.status, 1);
  const std::string banner =
      "--- [Morvane: Variable Error] ---\nInvalid invocation variable name: '' (must be "
      "[A-Z0-9_]+)";
  EXPECT_EQ(empty_name.out, banner + "\n");
  // The banner is the whole output: its length without the added line feed is the recorded output
  // count, against 1 input character.
  EXPECT_EQ(other.ledger(), masked_ledger_line(run_event("same", 1, banner.size())));
}

TEST(RunCommand, LineWindowIsWhatThePipeGets) {
  Sandbox box;
  RunResult r =
      run_ravlo(box.dir, {"run", "same", "--start-line", "2", "--end-line", "3"}, "1\n2\n3\n4\n");
  EXPECT_EQ(r.out, "2\n3\n");
  EXPECT_EQ(box.ledger(), masked_ledger_line(run_event("same", 4, 4)));
}

TEST(RunCommand, ManifestWrittenWhereAsked) {
  Sandbox box;
  // The manifest path is taken relative to the run's folder; finalOutput holds the pipe's text
  // without the printed line feed.
  RunResult r = run_ravlo(box.dir, {"run", "up", "--manifest", "run.json"}, "hello");
  EXPECT_EQ(r.status, 0);
  auto manifest = nlohmann::json::parse(read_all(box.dir.path("run.json")));
  EXPECT_EQ(manifest["pipe"], "up");
  EXPECT_EQ(manifest["finalOutput"], "HELLO");
}

TEST(RunCommand, LedgerBeyondTheFileSizeLimitCostsNothingButItsEvent) {
  Sandbox box;
  std::string before(4096, 'x');
  before += '\n';
  box.dir.write(".pipe_telemetry.jsonl", before);
  // The script's next argument becomes $0, so exec starts ravlo under a one-block file size limit;
  // the 4097-byte ledger already exceeds it, so the append fails while the run still prints its
  // text and ends with 0.
  Invocation call = ravlo_invocation(box.dir, {"-c", "ulimit -f 1; exec \"$0\" run up", RAVLO_BINARY});
  call.program = "/bin/sh";
  call.stdin_text = "hello";
  RunResult r = run_binary(call);
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, "HELLO\n");
  // The ledger keeps its earlier bytes exactly, with no partial line added.
  EXPECT_EQ(read_all(box.ledger_path()), before);
}

// A lease on the ledger (file servers take them) is waited out, not failed on: the event is
// written once the holder lets go.
TEST(RunCommand, LeaseOnTheLedgerIsWaitedOut) {
  Sandbox box;
  // The ledger is created empty beforehand, so its only line afterwards is this run's event.
  write_text(box.ledger_path(), "");
  RunResult r;
  {
    // r is declared outside the block so its result outlives the lease.
    HeldLease lease(box.ledger_path());
    r = run_ravlo(box.dir, {"run", "same"}, "abc");
  }
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(box.ledger(), masked_ledger_line(run_event("same", 3, 3)));
}

TEST(RunCommand, EmptyInputEndsSilently) {
  Sandbox box;
  std::string empty_file = box.dir.write("empty.txt", "");
  struct Case {
    std::vector<std::string> args;
    std::string input;
  } cases[] = {
      {{"run", "up"}, ""},
      {{"run", "up", "--var", "NOEQ"}, ""},  // variables are looked at only for a non-empty input
      {{"run", "up", "--input-file", empty_file}, "ignored"},
      {{"run", "up", "--start-line", "3"}, "a\nb\n"},  // past the last line
  };
  // In every case the pipe would see no text: nothing runs, nothing is printed and no ledger is
  // made. The file input also wins over the stdin text "ignored".
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.args));
    RunResult r = run_ravlo(box.dir, c.args, c.input);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "");
  }
  EXPECT_FALSE(box.has_ledger());
}

// The pipe is looked up before the input file is read, and the input is read before any --var is
// parsed.
TEST(RunCommand, ErrorsInCheckOrder) {
  Sandbox box;
  const std::string missing = box.dir.path("missing.txt");
  const std::string no_input =
      "ravlo: error: Cannot read input: " + missing + ": No such file or directory\n";
  // Names holding control bytes are printed escaped: ESC as \x1b, line feed as \n and carriage
  // return as \r; a config with no pipes lists nothing after "Available:".
  struct Case {
    std::vector<std::string> args;
    std::string input, err;
  } cases[] = {
      {{"run", "nope"},
       "x",
       "ravlo: error: Pipe 'nope' not found.\n  Available: up, same, silent, empty, env, fails\n"},
      {{"run", "nope", "--config", "none.json"},
       "x",
       "ravlo: error: Pipe 'nope' not found.\n  Available: \n"},
      {{"run", "nope", "--input-file", missing},
       "",
       "ravlo: error: Pipe 'nope' not found.\n  Available: up, same, silent, empty, env, fails\n"},
      {{"run", "up", "--input-file", missing, "--var", "NOEQ"}, "", no_input},
      {{"run", "up", "--input-file", "in\x1b[2Jput"},
       "",
       "ravlo: error: Cannot read input: in\\x1b[2Jput: No such file or directory\n"},
      {{"run", "no\npe"},
       "x",
       "ravlo: error: Pipe 'no\\npe' not found.\n  Available: up, same, silent, empty, env, fails\n"},
      {{"run", "up"},
       "\xC3(",
       "ravlo: error: Cannot read input: stream did not contain valid UTF-8\n"},
      {{"run", "up", "--var", "A=1", "--var", "NOEQ"},
       "x",
       "ravlo: error: Invalid var format 'NOEQ'. Expected KEY=VALUE.\n"},
      {{"run", "up", "--var", "NO\rEQ"},
       "x",
       "ravlo: error: Invalid var format 'NO\\rEQ'. Expected KEY=VALUE.\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.args));
    RunResult r = run_ravlo(box.dir, c.args, c.input);
    // Every error ends with status 1, nothing on stdout and no ledger.
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, c.err);
  }
  EXPECT_FALSE(box.has_ledger());
}

}  // namespace
}  // namespace ravlo::test
