/*
 * Feeds word lists to parse_command_line and checks what it returns: the command record, or a
 * ParseExit with a status and the text for standard output and standard error. Help and version
 * exit 0 with their text on output. A bare command or any malformed line exits 2 with its text on
 * error. The grammar table from root_command is walked recursively, so every command's help is
 * checked against its declared arguments and hidden aliases. The helpers add the program name and
 * turn an unexpected outcome into a test failure.
 */
#include "cli/grammar.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "cli/grammar_table.h"

namespace ravlo::cli {
namespace {

using Words = std::vector<std::string>;

// The program name goes first, as the first word of an argument vector, so each test lists only
// what follows it.
std::variant<Cli, ParseExit> parse(Words words) {
  words.insert(words.begin(), "ravlo");
  return parse_command_line(words);
}

// On an exit, the failure is recorded and a default Stats is returned so the caller's comparison
// still runs. The test is already marked failed by then.
CliCommand command_of(const Words& words) {
  auto parsed = parse(words);
  if (auto* exit = std::get_if<ParseExit>(&parsed)) {
    ADD_FAILURE() << "did not parse: " << exit->err;
    return Stats{};
  }
  return std::get<Cli>(parsed).command;
}

// A default ParseExit is returned after a successful parse, so the caller's field checks run
// against empty values.
ParseExit exit_of(const Words& words) {
  auto parsed = parse(words);
  if (auto* exit = std::get_if<ParseExit>(&parsed)) return *exit;
  ADD_FAILURE() << "parsed, but an exit was expected";
  return {};
}

// The first case shows the defaults: config is "pipes.json", config_given stays false and the
// optional fields stay unset. The second case mixes underscore and dash spellings, a value joined
// by "=", and repeated --var values kept in order. A value such as "B=[x,y]" is split only at its
// first "=". 18446744073709551615 is the largest value a 64-bit unsigned end_line can hold.
TEST(Grammar, RunRecordTakesEveryFieldAndItsDefaults) {
  EXPECT_EQ(command_of({"run", "p"}),
            CliCommand(cli::Run{.pipe_name = "p", .config = "pipes.json"}));
  EXPECT_EQ(command_of({"run", "p", "--config_path", "c.toml", "--input_file", "in.txt",
                        "--start_line", "0", "--end-line=18446744073709551615", "--var", "A=1",
                        "--manifest", "m.json", "--var=B=[x,y]", "-v"}),
            CliCommand(cli::Run{.pipe_name = "p",
                                .config = "c.toml",
                                .config_given = true,
                                .input_file = "in.txt",
                                .start_line = 0,
                                .end_line = UINT64_MAX,
                                .var = {"A=1", "B=[x,y]"},
                                .manifest = "m.json",
                                .verbose = true}));
  // After "--" everything is positional, even a word that looks like an option.
  EXPECT_EQ(command_of({"run", "--", "-x"}),
            CliCommand(cli::Run{.pipe_name = "-x", .config = "pipes.json"}));
}

TEST(Grammar, OtherRecords) {
  struct Case {
    Words words;
    CliCommand expected;
  };
  // Each case lists the words after the program name and the exact record expected. A field a case
  // leaves out must keep its default, such as input_key "content" or from and to "a2a".
  const std::vector<Case> cases = {
      {{"run-dynamic", "[{cmd:jq,args:['.a']}]", "--allow_shell", "--input-file", "f"},
       RunDynamic{.nodes_json = "[{cmd:jq,args:['.a']}]", .input_file = "f", .allow_shell = true}},
      {{"run-dynamic", "{}", "-v"}, RunDynamic{.nodes_json = "{}", .verbose = true}},
      {{"list"}, List{.config = "pipes.json"}},
      {{"list", "--config", ""}, List{.config = "", .config_given = true}},
      {{"stats"}, Stats{}},
      {{"serve"}, Serve{}},
      {{"tool", "srv", "-a", "x=1", "--arg", "y"},
       Tool{.server = "srv", .arg = {"x=1", "y"}, .input_key = "content", .config = "pipes.json"}},
      // A short option joined to its value by "=": the "=" is not part of the value.
      {{"tool", "srv", "-a=k=v", "-a=", "-ak"},
       Tool{.server = "srv", .arg = {"k=v", "", "k"}, .input_key = "content", .config = "pipes.json"}},
      {{"tool", "srv", "t", "--input-key=", "--list-tools", "--verbose", "--config", "c"},
       Tool{.server = "srv",
            .tool_name = "t",
            .input_key = "",
            .config = "c",
            .config_given = true,
            .list_tools = true,
            .verbose = true}},
      {{"aliases", "install"}, Aliases{Install{}}},
      {{"aliases", "install", "--shells", "pwsh", "--shells=bash"},
       Aliases{Install{.shells = {"pwsh", "bash"}}}},
      {{"aliases", "install", "--shells", "fish"}, Aliases{Install{.shells = {"fish"}}}},
      {{"aliases", "remove"}, Aliases{Remove{}}},
      {{"verify", "--config_path", "v.json"}, Verify{.config = "v.json", .config_given = true}},
      {{"handoff"}, Handoff{.from = "a2a", .to = "a2a", .config = "pipes.json"}},
      {{"handoff", "--from-agent", "x", "--to_agent", "y", "--output", "", "--pipe_name", "p"},
       Handoff{.from = "x", .to = "y", .output = "", .pipe_name = "p", .config = "pipes.json"}},
      {{"handoff", "--from_agent", "x", "--to-agent", "y"},
       Handoff{.from = "x", .to = "y", .config = "pipes.json"}},
      // An empty value is a value: the default does not replace it.
      {{"handoff", "--from", ""}, Handoff{.from = "", .to = "a2a", .config = "pipes.json"}},
      {{"handoff", "--from=", "--to", "t"}, Handoff{.from = "", .to = "t", .config = "pipes.json"}},
  };
  // Each case's words are printed with any failure, because the table runs inside one test.
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.words));
    EXPECT_EQ(command_of(c.words), c.expected);
  }
}

// "-V" and "--version" give the same exit. "--help", "-h" and the help subcommand give identical
// root help, with nothing on standard error.
TEST(Grammar, HelpAndVersionGoToStandardOutput) {
  ParseExit version = exit_of({"-V"});
  EXPECT_EQ(version, (ParseExit{.status = 0, .out = "ravlo 0.5.10\n"}));
  EXPECT_EQ(exit_of({"--version"}), version);

  ParseExit root = exit_of({"--help"});
  EXPECT_EQ(root.status, 0);
  EXPECT_TRUE(root.err.empty());
  EXPECT_NE(root.out.find("ravlo - High-performance Morvane orchestrator"), std::string::npos);
  EXPECT_EQ(exit_of({"help"}), root);
  EXPECT_EQ(exit_of({"-h"}), root);

  ParseExit run = exit_of({"run", "--help"});  // help wins over the missing pipe name
  EXPECT_EQ(run.status, 0);
  EXPECT_NE(run.out.find("Usage: ravlo run [OPTIONS] PIPE_NAME"), std::string::npos);
  // The help subcommand followed by a command name must give exactly the text that the command's
  // own --help gives.
  EXPECT_EQ(exit_of({"help", "run"}), run);

  // Help is resolved at the nested level too: "aliases help install" equals "aliases install -h".
  // The aliases help is the same whichever way it is asked for.
  ParseExit install = exit_of({"aliases", "install", "-h"});
  EXPECT_NE(install.out.find("Add ravlo alias to shell profile(s)"), std::string::npos);
  EXPECT_EQ(exit_of({"aliases", "help", "install"}), install);
  EXPECT_EQ(exit_of({"aliases", "help"}).out, exit_of({"help", "aliases"}).out);
}

// A bare root or a bare aliases command is a usage error with status 2, yet its error text is the
// same help text that --help prints on output.
TEST(Grammar, BareCommandsPrintTheirHelpOnStandardError) {
  ParseExit none = exit_of({});
  EXPECT_EQ(none.status, 2);
  EXPECT_TRUE(none.out.empty());
  EXPECT_EQ(none.err, exit_of({"--help"}).out);

  ParseExit aliases = exit_of({"aliases"});
  EXPECT_EQ(aliases.status, 2);
  EXPECT_EQ(aliases.err, exit_of({"aliases", "--help"}).out);
}

// Walks the grammar table: every command's help shows each value name and no hidden alias.
void expect_help_shows_table(const CommandDef& def, Words path) {
  Words words = path;
  words.push_back("--help");
  std::string help = exit_of(words).out;
  SCOPED_TRACE(help);
  // Flags take no value, so only valued arguments must show a value name. Every argument's help
  // sentence must appear.
  for (const ArgDef& arg : def.args) {
    if (arg.form != ArgForm::kFlag) {
      EXPECT_NE(help.find(value_name(arg)), std::string::npos);
    }
    EXPECT_NE(help.find(arg.help), std::string::npos);
    std::string_view hidden = arg.hidden;
    // hidden is a comma-separated list. Each name is searched for with a space after it, and must
    // not be found. When no comma is left, substr takes the rest and the list is emptied.
    while (!hidden.empty()) {
      auto comma = hidden.find(',');
      EXPECT_EQ(help.find(std::string(hidden.substr(0, comma)) + " "), std::string::npos);
      hidden = comma == std::string_view::npos ? "" : hidden.substr(comma + 1);
    }
  }
  // Each subcommand's about line must appear in its parent's help. The walk then goes down with
  // the subcommand's name added to the word path.
  for (const CommandDef& sub : def.subcommands) {
    EXPECT_NE(help.find(sub.about), std::string::npos);
    Words deeper = path;
    deeper.emplace_back(sub.name);
    expect_help_shows_table(sub, deeper);
  }
}

// Beyond the table walk, run help must not show the "_path" spelling, must show the config
// default, and install help must list the five accepted shells.
TEST(Grammar, HelpShowsValueNamesAndHidesAliases) {
  expect_help_shows_table(root_command(), {});
  std::string run = exit_of({"run", "--help"}).out;
  EXPECT_EQ(run.find("_path"), std::string::npos);
  EXPECT_NE(run.find("[default: pipes.json]"), std::string::npos);
  EXPECT_NE(exit_of({"aliases", "install", "--help"}).out.find("bash, zsh, sh, fish, pwsh"),
            std::string::npos);
}

TEST(Grammar, MalformedCommandLinesAreErrorsWithStatus2) {
  struct Case {
    Words words;
    std::string message;
  };
  // The cases cover unknown words, a global --version given after a subcommand, a missing
  // positional, a missing option value, and numbers that are negative, non-decimal, one past the
  // 64-bit maximum or empty. They also cover repeats under any spelling, including "-vv", values
  // given to flags, and a word that is not UTF-8.
  const std::vector<Case> cases = {
      {{"nope"}, "unrecognized subcommand 'nope'"},
      {{"--nope"}, "unexpected argument '--nope'"},
      {{"aliases", "nope"}, "unrecognized subcommand 'nope'"},
      {{"help", "nope"}, "unrecognized subcommand 'nope'"},
      {{"run", "p", "--nope"}, "--nope"},
      {{"run", "p", "--version"}, "--version"},
      {{"stats", "extra"}, "extra"},
      {{"run"}, "PIPE_NAME is required"},
      {{"tool"}, "SERVER is required"},
      {{"run", "p", "--config"}, "--config"},
      {{"run", "p", "--start-line", "-5"}, "'-5': expected an unsigned decimal integer"},
      {{"run", "p", "--end-line", "ten"}, "'ten'"},
      {{"run", "p", "--start-line", "18446744073709551616"}, "18446744073709551616"},
      {{"run", "p", "--start-line="}, "''"},
      {{"aliases", "install", "--shells", "csh"},
       "invalid value 'csh' [possible values: bash, zsh, sh, fish, pwsh]"},
      {{"run", "p", "--config", "a", "--config", "b"}, "'--config' cannot be used multiple times"},
      {{"run", "p", "--config", "a", "--config_path", "b"}, "'--config' cannot be used multiple"},
      {{"handoff", "--from", "a", "--from_agent", "b"}, "'--from' cannot be used multiple"},
      {{"run", "p", "-v", "--verbose"}, "'--verbose' cannot be used multiple"},
      {{"tool", "s", "-vv"}, "'--verbose' cannot be used multiple"},
      {{"run-dynamic", "[]", "--allow-shell", "--allow_shell"}, "'--allow-shell' cannot be used"},
      {{"run", "p", "--verbose=no"}, "verbose was given a disallowed flag override"},
      // A flag takes no value, not even the one it would set.
      {{"run", "p", "--verbose=true"}, "unexpected value 'true' for '--verbose' found"},
      {{"run", "p", "--verbose="}, "unexpected value '' for '--verbose' found"},
      {{"tool", "s", "--list-tools={}"}, "unexpected value '{}' for '--list-tools' found"},
      {{"run-dynamic", "[]", "--allow_shell=true"}, "for '--allow_shell' found"},
      {{"run", "p\xFF"}, "invalid UTF-8"},
  };
  // Every malformed line must exit 2, with nothing on output and the error prefixed by the program
  // name. Only part of each message is matched.
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.words));
    ParseExit exit = exit_of(c.words);
    EXPECT_EQ(exit.status, 2);
    EXPECT_TRUE(exit.out.empty());
    EXPECT_TRUE(exit.err.starts_with("ravlo: error: ")) << exit.err;
    EXPECT_NE(exit.err.find(c.message), std::string::npos) << exit.err;
  }
}

// An error shows the usage line of the subcommand that failed, not the root's, and points to that
// subcommand's --help.
TEST(Grammar, ErrorsPointToTheHelpOfTheCommandAtFault) {
  ParseExit exit = exit_of({"aliases", "install", "--shells", "csh"});
  EXPECT_NE(exit.err.find("Usage: ravlo aliases install [OPTIONS]"), std::string::npos);
  EXPECT_NE(exit.err.find("try 'ravlo aliases install --help'"), std::string::npos);
  EXPECT_NE(exit_of({"run", "p", "--verbose=true"}).err.find("try 'ravlo run --help'"),
            std::string::npos);
}

}  // namespace
}  // namespace ravlo::cli
