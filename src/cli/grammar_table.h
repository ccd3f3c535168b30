#pragma once
// The command-line grammar as data: every subcommand with its arguments, defaults, hidden
// aliases, possible values and help texts.
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace ravlo::cli {

enum class ArgForm { kRequiredPositional, kOptionalPositional, kValue, kRepeated, kFlag };

struct ArgDef {
  std::string_view id;  // the record field; in upper case it is the value name
  ArgForm form;
  std::string_view names = {};   // shown in help, e.g. "-v,--verbose"
  std::string_view hidden = {};  // accepted like `names`, never shown, e.g. "--config_path"
  std::optional<std::string_view> default_value = {};
  std::string_view help = {};
  std::span<const std::string_view> choices = {};
  bool unsigned_integer = false;
};

struct CommandDef {
  std::string_view name;
  std::string_view about;
  std::span<const ArgDef> args = {};
  std::span<const CommandDef> subcommands = {};
  bool help_subcommand = false;  // offers `help [SUBCOMMAND]`
};

inline constexpr std::string_view kProgramName = "ravlo";
inline constexpr std::string_view kVersion = "0.5.10";
inline constexpr std::string_view kHelpCommand = "help";  // offered where help_subcommand is set
inline constexpr std::string_view kHelpTarget = "SUBCOMMAND";

const CommandDef& root_command();

// The value name shown in help: the field name in upper case.
std::string value_name(const ArgDef& arg);

// True when `word` ("--config", "-a") names an option that takes a value somewhere in the
// grammar.
bool is_value_option(std::string_view word);

// True when `word` ("--verbose") names a flag somewhere in the grammar.
bool is_flag_option(std::string_view word);

}  // namespace ravlo::cli
