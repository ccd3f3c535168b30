/*
 * Declares the command-line grammar as constant tables: each command lists its argument specs and
 * subcommands, and the root ties the commands together under the program name. Specs used by
 * several commands, such as the config and input-file options, are defined once and placed in each
 * list. The root is handed out as it is, and two lookups search the whole tree for a word among
 * the visible and hidden spellings of options of a given form.
 */
#include "main/grammar_table.h"

#include <array>
#include <cctype>

namespace ravlo::cli {
namespace {

using enum ArgForm;

// Shared by run, list, tool, verify and handoff; the lookups below match the hidden spelling as
// well as the visible one.
constexpr ArgSpec kConfig{.id = "config",
                          .form = kValue,
                          .names = "--config",
                          .hidden = "--config_path",
                          .default_value = "pipes.json",
                          .help = "Path to pipes configuration"};

// Shared by run, run-dynamic and tool; unlike kConfig it has no default value.
constexpr ArgSpec kInputFile{.id = "input_file",
                             .form = kValue,
                             .names = "--input-file",
                             .hidden = "--input_file",
                             .help = "Read input from this file instead of stdin"};

// Every command gets the same -v/--verbose flag with its own help text, so the spec is built per
// call instead of being one shared constant.
constexpr ArgSpec verbose(std::string_view help) {
  return {.id = "verbose", .form = kFlag, .names = "-v,--verbose", .help = help};
}

// The pipe name is the one required positional; both line bounds are marked unsigned_integer, and
// --var has the repeated form so it may be given more than once.
constexpr std::array kRunArgs{
    ArgSpec{.id = "pipe_name", .form = kRequiredPositional, .help = "Name of the pipe"},
    kConfig,
    kInputFile,
    ArgSpec{.id = "start_line",
            .form = kValue,
            .names = "--start-line",
            .hidden = "--start_line",
            .help = "1-indexed start line (inclusive) to slice from input",
            .unsigned_integer = true},
    ArgSpec{.id = "end_line",
            .form = kValue,
            .names = "--end-line",
            .hidden = "--end_line",
            .help = "1-indexed end line (inclusive) to slice from input",
            .unsigned_integer = true},
    ArgSpec{.id = "var",
            .form = kRepeated,
            .names = "--var",
            .help = "Runtime variable to substitute into the pipe (repeatable)"},
    ArgSpec{.id = "manifest",
            .form = kValue,
            .names = "--manifest",
            .help = "Path to write the run manifest JSON (overrides pipe definition)"},
    verbose("Prepend audit header (node trace + latency) to output"),
};

constexpr std::array kRunDynamicArgs{
    ArgSpec{.id = "nodes_json", .form = kRequiredPositional, .help = "JSON array of node objects"},
    kInputFile,
    ArgSpec{.id = "allow_shell",
            .form = kFlag,
            .names = "--allow-shell",
            .hidden = "--allow_shell",
            .help = "Allow shell utilities as dynamic pipe nodes"},
    verbose("Prepend audit header to output"),
};

// A one-element list, so list and verify take only the config option.
constexpr std::array kConfigOnlyArgs{kConfig};

// The server is required and the tool name optional; -a and --arg are two visible spellings in one
// comma-separated names string, and --input-key defaults to content.
constexpr std::array kToolArgs{
    ArgSpec{.id = "server", .form = kRequiredPositional, .help = "MCP server registry key"},
    ArgSpec{.id = "tool_name", .form = kOptionalPositional, .help = "Name of the tool to call"},
    ArgSpec{.id = "arg",
            .form = kRepeated,
            .names = "-a,--arg",
            .help = "Static arguments (key=value). May be repeated"},
    ArgSpec{.id = "input_key",
            .form = kValue,
            .names = "--input-key",
            .default_value = "content",
            .help = "Argument key for stdin content"},
    kInputFile,
    kConfig,
    ArgSpec{.id = "list_tools",
            .form = kFlag,
            .names = "--list-tools",
            .help = "List all tools available on the named server and exit"},
    verbose("Print timing/telemetry to stderr"),
};

// Given as the choices of --shells.
constexpr std::array<std::string_view, 4> kShells{"bash", "zsh", "sh", "pwsh"};

constexpr std::array kInstallArgs{
    ArgSpec{.id = "shells",
            .form = kRepeated,
            .names = "--shells",
            .help = "Explicit shell(s) to target",
            .choices = kShells},
};

// Both agent labels default to a2a, and each has two hidden spellings, separated by commas like
// the visible names.
constexpr std::array kHandoffArgs{
    ArgSpec{.id = "from",
            .form = kValue,
            .names = "--from",
            .hidden = "--from-agent,--from_agent",
            .default_value = "a2a",
            .help = "Label for the producing agent"},
    ArgSpec{.id = "to",
            .form = kValue,
            .names = "--to",
            .hidden = "--to-agent,--to_agent",
            .default_value = "a2a",
            .help = "Label for the consuming agent"},
    ArgSpec{.id = "output",
            .form = kValue,
            .names = "--output",
            .help = "The raw output to distil (if empty, reads from stdin)"},
    ArgSpec{.id = "pipe_name",
            .form = kValue,
            .names = "--pipe-name",
            .hidden = "--pipe_name",
            .help = "Explicit pipe name to use"},
    kConfig,
};

// The subcommands of aliases; remove declares no arguments.
constexpr std::array kAliasActions{
    CommandSpec{
        .name = "install", .about = "Add ravlo alias to shell profile(s)", .args = kInstallArgs},
    CommandSpec{.name = "remove", .about = "Remove the managed ravlo alias block"},
};

// stats and serve declare no arguments, and aliases has subcommands instead of arguments.
constexpr std::array kCommands{
    CommandSpec{.name = "run", .about = "Run a named pipe on stdin or a file", .args = kRunArgs},
    CommandSpec{.name = "run-dynamic",
                .about = "Run an ad-hoc node array on stdin or a file",
                .args = kRunDynamicArgs},
    CommandSpec{
        .name = "list", .about = "List configured pipes and PATH tools", .args = kConfigOnlyArgs},
    CommandSpec{.name = "stats", .about = "Print the Context Balance Sheet (ROI)"},
    CommandSpec{.name = "serve", .about = "Start the MCP server (stdio transport)"},
    CommandSpec{
        .name = "tool", .about = "Directly invoke an MCP tool from the shell", .args = kToolArgs},
    CommandSpec{.name = "aliases",
                .about = "Install or remove the ravlo shell alias",
                .subcommands = kAliasActions,
                .help_subcommand = true},
    CommandSpec{.name = "verify",
                .about = "Verify the health of the morvane + quillon installation",
                .args = kConfigOnlyArgs},
    CommandSpec{.name = "handoff",
                .about = "Distil agent output before passing it to another agent",
                .args = kHandoffArgs},
};

constexpr CommandSpec kRoot{.name = kProgramName,
                            .about = "ravlo - High-performance Morvane orchestrator",
                            .subcommands = kCommands,
                            .help_subcommand = true};

// Compares word with each comma-separated entry exactly, not as a prefix: for list "-a,--arg" and
// word "--arg", the first pass compares "-a" and drops "-a,", and the second pass finds no comma
// and matches "--arg". An empty list gives false.
bool names_contain(std::string_view list, std::string_view word) {
  while (!list.empty()) {
    auto comma = list.find(',');
    if (list.substr(0, comma) == word) return true;
    if (comma == std::string_view::npos) break;
    list.remove_prefix(comma + 1);
  }
  return false;
}

// Depth-first over the command and all its subcommands: an argument counts when has_form accepts
// its form and word is one of its visible or hidden names. From the root this reports a word
// defined in any command, whichever command is being parsed.
bool command_has_option(const CommandSpec& command, std::string_view word, auto has_form) {
  for (const ArgSpec& arg : command.args)
    if (has_form(arg.form) && (names_contain(arg.names, word) || names_contain(arg.hidden, word)))
      return true;
  for (const CommandSpec& sub : command.subcommands)
    if (command_has_option(sub, word, has_form)) return true;
  return false;
}

}  // namespace

const CommandSpec& root_command() { return kRoot; }

// The id upper-cased byte by byte, so start_line gives START_LINE; the cast to unsigned char keeps
// bytes above 0x7F valid input for toupper.
std::string value_name(const ArgSpec& arg) {
  std::string name(arg.id);
  for (char& c : name) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return name;
}

bool is_value_option(std::string_view word) {
  return command_has_option(kRoot, word, [](ArgForm f) { return f == kValue || f == kRepeated; });
}

// Finds both -v and --verbose, since every spec built by verbose() holds the two names in one
// string.
bool is_flag_option(std::string_view word) {
  return command_has_option(kRoot, word, [](ArgForm f) { return f == kFlag; });
}

}  // namespace ravlo::cli
