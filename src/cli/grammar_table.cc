/*
 * Defines the command-line grammar as constexpr data. Shared arguments (config, input file,
 * verbose) and per-command arrays hang off `kRoot` through spans. grammar.cc builds the CLI11
 * parser from `root_command`, grammar_extract.cc reads parsed values back by `ArgDef::id`, and
 * `prepare_words` classifies raw words with `is_value_option` and `is_flag_option`. Those two
 * queries search the whole tree rather than one command, so a name that takes a value in any
 * command takes one everywhere.
 */
#include "cli/grammar_table.h"

#include <array>
#include <cctype>

namespace ravlo::cli {
namespace {

using enum ArgForm;

// Shared by `run`, `list`, `verify`, `tool` and `handoff`. When `--config` is absent,
// `Fields::text` yields "pipes.json" and `config_given` stays false.
constexpr ArgDef kConfig{.id = "config",
                          .form = kValue,
                          .names = "--config",
                          .hidden = "--config_path",
                          .default_value = "pipes.json",
                          .help = "Path to pipes configuration"};

// No default, so `Fields::maybe` gives nullopt when it is absent.
constexpr ArgDef kInputFile{.id = "input_file",
                             .form = kValue,
                             .names = "--input-file",
                             .hidden = "--input_file",
                             .help = "Read input from this file instead of stdin"};

// Each command supplies its own help text; the id and names stay the same so every record reads
// `verbose` the same way.
constexpr ArgDef verbose(std::string_view help) {
  return {.id = "verbose", .form = kFlag, .names = "-v,--verbose", .help = help};
}

// `start_line` and `end_line` carry `unsigned_integer`, so they are validated at parse time and
// read with `Fields::number`.
constexpr std::array kRunArgs{
    ArgDef{.id = "pipe_name", .form = kRequiredPositional, .help = "Name of the pipe"},
    kConfig,
    kInputFile,
    ArgDef{.id = "start_line",
            .form = kValue,
            .names = "--start-line",
            .hidden = "--start_line",
            .help = "1-indexed start line (inclusive) to slice from input",
            .unsigned_integer = true},
    ArgDef{.id = "end_line",
            .form = kValue,
            .names = "--end-line",
            .hidden = "--end_line",
            .help = "1-indexed end line (inclusive) to slice from input",
            .unsigned_integer = true},
    ArgDef{.id = "var",
            .form = kRepeated,
            .names = "--var",
            .help = "Runtime variable to substitute into the pipe (repeatable)"},
    ArgDef{.id = "manifest",
            .form = kValue,
            .names = "--manifest",
            .help = "Path to write the run manifest JSON (overrides pipe definition)"},
    verbose("Prepend audit header (node trace + latency) to output"),
};

constexpr std::array kRunDynamicArgs{
    ArgDef{.id = "nodes_json", .form = kRequiredPositional, .help = "JSON array of node objects"},
    kInputFile,
    ArgDef{.id = "allow_shell",
            .form = kFlag,
            .names = "--allow-shell",
            .hidden = "--allow_shell",
            .help = "Allow shell utilities as dynamic pipe nodes"},
    verbose("Prepend audit header to output"),
};

// Shared by `list` and `verify`, whose records are both `ConfigOnly`.
constexpr std::array kConfigOnlyArgs{kConfig};

// `tool_name` is an optional positional, so `maybe` gives nullopt for `ravlo tool srv
// --list-tools`; `input_key` falls back to "content".
constexpr std::array kToolArgs{
    ArgDef{.id = "server", .form = kRequiredPositional, .help = "MCP server registry key"},
    ArgDef{.id = "tool_name", .form = kOptionalPositional, .help = "Name of the tool to call"},
    ArgDef{.id = "arg",
            .form = kRepeated,
            .names = "-a,--arg",
            .help = "Static arguments (key=value). May be repeated"},
    ArgDef{.id = "input_key",
            .form = kValue,
            .names = "--input-key",
            .default_value = "content",
            .help = "Argument key for stdin content"},
    kInputFile,
    kConfig,
    ArgDef{.id = "list_tools",
            .form = kFlag,
            .names = "--list-tools",
            .help = "List all tools available on the named server and exit"},
    verbose("Print timing/telemetry to stderr"),
};

// The only accepted values for `--shells`, enforced by the `one_of` validator.
constexpr std::array<std::string_view, 5> kShells{"bash", "zsh", "sh", "fish", "pwsh"};

constexpr std::array kInstallArgs{
    ArgDef{.id = "shells",
            .form = kRepeated,
            .names = "--shells",
            .help = "Explicit shell(s) to target",
            .choices = kShells},
};

// `hidden` may hold several comma-separated names, and each is accepted like `--from` itself.
constexpr std::array kHandoffArgs{
    ArgDef{.id = "from",
            .form = kValue,
            .names = "--from",
            .hidden = "--from-agent,--from_agent",
            .default_value = "a2a",
            .help = "Label for the producing agent"},
    ArgDef{.id = "to",
            .form = kValue,
            .names = "--to",
            .hidden = "--to-agent,--to_agent",
            .default_value = "a2a",
            .help = "Label for the consuming agent"},
    ArgDef{.id = "output",
            .form = kValue,
            .names = "--output",
            .help = "The raw output to distil (if empty, reads from stdin)"},
    ArgDef{.id = "pipe_name",
            .form = kValue,
            .names = "--pipe-name",
            .hidden = "--pipe_name",
            .help = "Explicit pipe name to use"},
    kConfig,
};

// `remove` has no arguments; `aliases_record` treats any action other than `install` as remove.
constexpr std::array kAliasActions{
    CommandDef{
        .name = "install", .about = "Add ravlo alias to shell profile(s)", .args = kInstallArgs},
    CommandDef{.name = "remove", .about = "Remove the managed ravlo alias block"},
};

// Names here must equal those in `kExtractors`, or extraction aborts.
constexpr std::array kCommands{
    CommandDef{.name = "run", .about = "Run a named pipe on stdin or a file", .args = kRunArgs},
    CommandDef{.name = "run-dynamic",
                .about = "Run an ad-hoc node array on stdin or a file",
                .args = kRunDynamicArgs},
    CommandDef{
        .name = "list", .about = "List configured pipes and PATH tools", .args = kConfigOnlyArgs},
    CommandDef{.name = "stats", .about = "Print the Context Balance Sheet (ROI)"},
    CommandDef{.name = "serve", .about = "Start the MCP server (stdio transport)"},
    CommandDef{
        .name = "tool", .about = "Directly invoke an MCP tool from the shell", .args = kToolArgs},
    CommandDef{.name = "aliases",
                .about = "Install or remove the ravlo shell alias",
                .subcommands = kAliasActions,
                .help_subcommand = true},
    CommandDef{.name = "verify",
                .about = "Verify the health of the morvane + quillon installation",
                .args = kConfigOnlyArgs},
    CommandDef{.name = "handoff",
                .about = "Distil agent output before passing it to another agent",
                .args = kHandoffArgs},
};

// `help_subcommand` adds `ravlo help [SUBCOMMAND]`.
constexpr CommandDef kRoot{.name = kProgramName,
                            .about = "ravlo - High-performance Morvane orchestrator",
                            .subcommands = kCommands,
                            .help_subcommand = true};

// Exact match on comma-separated entries: ("-a,--arg", "--arg") is true, while ("-a,--arg",
// "--ar") is false. An empty list is false.
bool names_contain(std::string_view list, std::string_view word) {
  while (!list.empty()) {
    auto comma = list.find(',');
    if (list.substr(0, comma) == word) return true;
    if (comma == std::string_view::npos) break;
    list.remove_prefix(comma + 1);
  }
  return false;
}

// A depth-first search over the command and all its descendants; `has_form` picks which argument
// forms count.
bool command_has_option(const CommandDef& command, std::string_view word, auto has_form) {
  for (const ArgDef& arg : command.args)
    if (has_form(arg.form) && (names_contain(arg.names, word) || names_contain(arg.hidden, word)))
      return true;
  for (const CommandDef& sub : command.subcommands)
    if (command_has_option(sub, word, has_form)) return true;
  return false;
}

}  // namespace

const CommandDef& root_command() { return kRoot; }

// "pipe_name" gives "PIPE_NAME". The cast to unsigned char keeps `toupper` defined for bytes above
// 127.
std::string value_name(const ArgDef& arg) {
  std::string name(arg.id);
  for (char& c : name) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return name;
}

// Repeated options count too, since each occurrence of one takes the next word as its value.
bool is_value_option(std::string_view word) {
  return command_has_option(kRoot, word, [](ArgForm f) { return f == kValue || f == kRepeated; });
}

bool is_flag_option(std::string_view word) {
  return command_has_option(kRoot, word, [](ArgForm f) { return f == kFlag; });
}

}  // namespace ravlo::cli
