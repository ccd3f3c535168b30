// The command line through the built binary: which stream, which status.
#include <gtest/gtest.h>

#include "support/run_binary.h"

namespace ravlo::test {
namespace {

enum class Stream { kOut, kErr };

// One command line and what the binary must do with it: its exit status, the one stream that
// carries text, and a piece of that text.
struct Case {
  std::vector<std::string> args;
  int status;
  Stream stream;  // the one stream that is not empty
  std::string text;
};

TEST(CliGrammar, StreamsAndStatuses) {
  // Status 2 marks lines the parser rejects, including no arguments at all. Status 0 is help and
  // version output on standard output. Status 1 is a line that parsed, whose command then failed.
  const std::vector<Case> cases = {
      {{}, 2, Stream::kErr, "Usage: ravlo [OPTIONS] SUBCOMMAND"},
      {{"--help"}, 0, Stream::kOut, "Usage: ravlo [OPTIONS] SUBCOMMAND"},
      {{"--version"}, 0, Stream::kOut, "ravlo 0.5.10\n"},
      {{"-V"}, 0, Stream::kOut, "ravlo 0.5.10\n"},
      {{"run", "p", "--version"}, 2, Stream::kErr, "--version"},
      {{"run", "-h"}, 0, Stream::kOut, "Usage: ravlo run [OPTIONS] PIPE_NAME"},
      {{"help", "tool"}, 0, Stream::kOut, "Usage: ravlo tool [OPTIONS] SERVER [TOOL_NAME]"},
      {{"aliases"}, 2, Stream::kErr, "Usage: ravlo aliases [OPTIONS] SUBCOMMAND"},
      {{"aliases", "help", "remove"}, 0, Stream::kOut, "Remove the managed ravlo alias block"},
      {{"aliases", "install", "--shells", "csh"}, 2, Stream::kErr, "bash, zsh, sh, fish, pwsh"},
      {{"run", "p", "--config", "a", "--config_path", "b"}, 2, Stream::kErr, "multiple times"},
      {{"run", "p", "--start-line", "-1"}, 2, Stream::kErr, "unsigned decimal integer"},
      {{"nope"}, 2, Stream::kErr, "unrecognized subcommand 'nope'"},
      {{"run", "\xC3("}, 2, Stream::kErr, "invalid UTF-8"},
      // A command line that parses reaches its command.
      {{"handoff", "--from_agent", "x", "--output", "text"}, 1, Stream::kErr,
       "Could not load local pipes config at pipes.json"},
  };
  // One TempDir is shared by every case.
  TempDir dir;
  for (const Case& c : cases) {
    // Names the arguments in any failure, since all cases share one loop.
    SCOPED_TRACE(::testing::PrintToString(c.args));
    RunResult r = run_ravlo(dir, c.args);
    EXPECT_EQ(r.status, c.status);
    // Picks the stream the case names; the other one must stay empty, so --help must write nothing
    // to standard error.
    const std::string& shown = c.stream == Stream::kOut ? r.out : r.err;
    const std::string& silent = c.stream == Stream::kOut ? r.err : r.out;
    // Uses find rather than equality: only a piece of the text is fixed, such as a usage line.
    EXPECT_NE(shown.find(c.text), std::string::npos) << shown;
    EXPECT_EQ(silent, "");
  }
}

TEST(CliGrammar, HiddenAliasesAreAcceptedButNotShown) {
  TempDir dir;
  RunResult help = run_ravlo(dir, {"handoff", "--help"});
  // Hidden spellings of options must be absent from help, although the run below shows that they
  // parse.
  for (const char* hidden :
       {"--from-agent", "--from_agent", "--to-agent", "--to_agent", "--pipe_name", "--config_path"})
    EXPECT_EQ(help.out.find(hidden), std::string::npos) << hidden;
  // The visible spelling is checked too, so an empty help text cannot pass the loop above.
  EXPECT_NE(help.out.find("--from FROM"), std::string::npos);
  RunResult accepted = run_ravlo(dir, {"handoff", "--from-agent", "a", "--to_agent", "b",
                                       "--pipe_name", "p", "--config_path", "c"},
                                 "text");
  EXPECT_EQ(accepted.status, 1);  // parsed, then the command loads the file named by the alias
  // The exact error shows that --config_path reached the command: it names c, the file given only
  // through that alias.
  EXPECT_EQ(accepted.err,
            "ravlo: error: Could not load local pipes config at c: Failed to read file: No such "
            "file or directory\n");
}

}  // namespace
}  // namespace ravlo::test
