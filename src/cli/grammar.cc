/*
 * Builds a CLI11 parser from the grammar table and turns the process words into either a `Cli`
 * record or a `ParseExit` that holds help, version or an error. `parse_command_line` drops the
 * program name and answers the empty and bare-`aliases` cases before any parsing. It refuses
 * non-UTF-8 words, rewrites `=` forms through `prepare_words`, and then parses. After the parse it
 * checks refused flag values, repeats and `help` requests, and finally extracts the record. Every
 * parse error goes through `error_exit`, which reports against the deepest subcommand that was
 * parsed, with status 2. `parse_cli` is the process-facing wrapper that prints a `ParseExit` and
 * ends the process.
 */
#include "cli/grammar.h"

#include <fmt/format.h>
#include <fmt/ranges.h>

#include <CLI/CLI.hpp>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <optional>

#include "cli/grammar_extract.h"
#include "cli/grammar_table.h"
#include "cli/help_formatter.h"
#include "cli/output.h"
#include "util/number.h"
#include "util/shown_text.h"
#include "util/utf8.h"

namespace ravlo::cli {
namespace {

// CLI11 treats an empty returned string as valid, so a word passes only when
// `util::parse_u64_strict` accepts it; any other word yields the error text.
CLI::Validator unsigned_integer() {
  return CLI::Validator(
      [](std::string& value) {
        if (util::parse_u64_strict(value)) return std::string();
        return fmt::format("invalid value '{}': expected an unsigned decimal integer", value);
      },
      "");
}

// The span is captured by value but points into the grammar table's namespace-scope constexpr
// arrays, so the validator can outlive this call.
CLI::Validator one_of(std::span<const std::string_view> choices) {
  return CLI::Validator(
      [choices](std::string& value) {
        if (std::ranges::find(choices, value) != choices.end()) return std::string();
        return fmt::format("invalid value '{}' [possible values: {}]", value,
                           fmt::join(choices, ", "));
      },
      "");
}

// Help text with any default and choices appended; for example `--input-key` becomes "Argument key
// for stdin content [default: content]".
std::string describe(const ArgDef& arg) {
  std::string text(arg.help);
  if (arg.default_value) text += fmt::format(" [default: {}]", *arg.default_value);
  if (!arg.choices.empty())
    text += fmt::format(" [possible values: {}]", fmt::join(arg.choices, ", "));
  return text;
}

// Hidden names are appended so that CLI11 accepts them as well; for example kConfig gives
// "--config,--config_path".
std::string all_names(const ArgDef& arg) {
  return arg.hidden.empty() ? std::string(arg.names) : fmt::format("{},{}", arg.names, arg.hidden);
}

// Positionals are registered under their upper-case value name, such as PIPE_NAME; `primary_name`
// in grammar_extract.cc looks them up under that same name. Value options show that name as their
// value text, and repeated options show it with " ..." after it.
CLI::Option* add_option(CLI::App& app, const ArgDef& arg) {
  switch (arg.form) {
    case ArgForm::kRequiredPositional:
      return app.add_option(value_name(arg))->required();
    case ArgForm::kOptionalPositional:
      return app.add_option(value_name(arg));
    case ArgForm::kFlag:
      return app.add_flag(all_names(arg))->disable_flag_override();
    case ArgForm::kValue:
      return app.add_option(all_names(arg))
          ->type_name(value_name(arg))
          ->option_text(value_name(arg));
    case ArgForm::kRepeated:
      return app.add_option(all_names(arg))
          ->type_name(value_name(arg))
          ->option_text(value_name(arg) + " ...");
  }
  return nullptr;
}

void add_argument(CLI::App& app, const ArgDef& arg) {
  // Description first, then the multi-option policy and the validators; `add_option` returns the
  // option, so this chain configures the option just registered.
  CLI::Option* opt = add_option(app, arg)->description(describe(arg));
  // Every occurrence is kept; repeats of single-use options are refused against the table.
  opt->multi_option_policy(CLI::MultiOptionPolicy::TakeAll);
  // Validated at parse time, so `Fields::number` can treat a later reparse failure as a grammar
  // mismatch rather than a user error.
  if (arg.unsigned_integer) opt->check(unsigned_integer());
  if (!arg.choices.empty()) opt->check(one_of(arg.choices));
}

void add_command(CLI::App& app, const CommandDef& def) {
  // Only the root and `aliases` have subcommands, and both then refuse a parse that does not
  // choose one.
  if (!def.subcommands.empty()) app.require_subcommand(1);
  for (const ArgDef& arg : def.args) add_argument(app, arg);
  for (const CommandDef& sub : def.subcommands)
    add_command(*app.add_subcommand(std::string(sub.name), std::string(sub.about)), sub);
  if (def.help_subcommand) {
    // The `help` subcommand is added after the table's subcommands and is not in the table, so
    // `refuse_repeats` and `Fields::chosen` never find a definition for it.
    CLI::App* help = app.add_subcommand(std::string(kHelpCommand),
                                        "Print this message or the help of the given subcommand");
    help->add_option(std::string(kHelpTarget))->description("The subcommand whose help to print");
  }
}

// A fresh parser per call; the options hold parse results, so one app cannot serve two parses.
std::unique_ptr<CLI::App> build_cli_command() {
  const CommandDef& root = root_command();
  auto app = std::make_unique<CLI::App>(std::string(root.about), std::string(root.name));
  app->formatter(std::make_shared<HelpFormatter>());
  app->set_help_flag("-h,--help", "Print help");
  app->set_version_flag("-V,--version", fmt::format("{} {}", kProgramName, kVersion),
                        "Print version");
  add_command(*app, root);
  return app;
}

// Follows the first parsed subcommand at each level; `ravlo aliases install` yields the `install`
// app, and an unparsed line yields the root.
const CLI::App& deepest_parsed(const CLI::App& app) {
  auto subs = app.get_subcommands();
  return subs.empty() ? app : deepest_parsed(*subs.front());
}

// The parser says "a subcommand is required" for `ravlo foo`; name the word it did not know.
std::string clarify(const CLI::App& at, std::string message) {
  // Applies only when this command requires a subcommand, none was parsed and words remain. `ravlo
  // foo` leaves ["foo"] and gives "unrecognized subcommand 'foo'"; `ravlo --bogus` gives
  // "unexpected argument '--bogus'".
  auto left = at.remaining();
  if (at.get_require_subcommand_min() == 0 || !at.get_subcommands().empty() || left.empty())
    return message;
  if (left.front().starts_with("-")) return fmt::format("unexpected argument '{}'", left.front());
  return fmt::format("unrecognized subcommand '{}'", left.front());
}

ParseExit error_exit(const CLI::App& app, std::string message) {
  // Usage and the `--help` hint name the deepest parsed command, so an error inside `run` points
  // at `run`'s help, not the root's.
  const CLI::App& at = deepest_parsed(app);
  std::string path = command_path(at);
  return ParseExit{
      .status = 2,
      .err = fmt::format("ravlo: error: {}\n\n{}\nFor more information, try '{} --help'.\n",
                         util::shown_text(clarify(at, std::move(message))), usage_text(at), path)};
}

// `help [SUBCOMMAND]`: the help of the command that offers it, or of its named subcommand.
std::optional<ParseExit> help_request(const CLI::App& app) {
  // Only a parsed `help` that has a parent qualifies; `ravlo help` gives root help and `ravlo
  // aliases help install` gives `install` help.
  const CLI::App& at = deepest_parsed(app);
  if (at.get_name() != kHelpCommand || at.get_parent() == nullptr) return std::nullopt;
  const CLI::App& base = *at.get_parent();
  const CLI::Option* target = at.get_option(std::string(kHelpTarget));
  if (target->count() == 0) return ParseExit{.out = help_text(base)};
  const std::string& name = target->results().front();
  // An empty filter lists every defined subcommand, not only parsed ones, so any sibling name can
  // be looked up, including `help` itself.
  for (const CLI::App* sub : base.get_subcommands({}))
    if (sub->get_name() == name) return ParseExit{.out = help_text(*sub)};
  // A name that is not a sibling is a usage error with status 2, unlike a successful help with
  // status 0.
  return error_exit(app, fmt::format("unrecognized subcommand '{}'", name));
}

bool all_utf8(const std::vector<std::string>& words) {
  return std::ranges::all_of(words, [](const std::string& w) { return util::is_valid_utf8(w); });
}

// The words as the parser should read them. It takes "--name=" for "--name" still waiting for
// its value and "-a=x" for the value "=x"; we mean the empty value and "x". It also lets a flag
// take "--flag=true", but a flag takes no value: `refused` holds that error until the parse has
// found the command at fault.
struct Prepared {
  std::vector<std::string> words;
  // Only the first refused flag value is kept; later ones in the same line are left to pass
  // unchanged.
  std::optional<std::string> refused;
};

// One pass with two states. `value_next` means the previous word was a value option, so this word
// is its value and passes untouched, even if it starts with "-" or contains "=". `positional_only`
// holds after "--". For example ["--config=", "run"] becomes ["--config", "", "run"], ["-a=x"]
// becomes ["-ax"], ["--config=p.json"] passes as is, and ["--verbose=1"] passes but sets
// `refused`.
Prepared prepare_words(const std::vector<std::string>& words) {
  Prepared out;
  bool value_next = false, positional_only = false;
  for (const std::string& word : words) {
    // Without '=', `find` gives npos, so `name` is the whole word.
    std::string_view name = std::string_view(word).substr(0, word.find('='));
    // The start is clamped to the word's size, so a word without '=' gets an empty `value` instead
    // of an out-of-range substr.
    std::string_view value = std::string_view(word).substr(std::min(word.size(), name.size() + 1));
    bool joined = name.size() < word.size();
    if (positional_only || value_next) {
      value_next = false;
    } else if (word == "--") {
      positional_only = true;
    } else if (is_value_option(word)) {
      value_next = true;
    } else if (joined && is_value_option(name) && (value.empty() || !name.starts_with("--"))) {
      // "--name=" and "-a=": the empty value; "-a=x": x, as "-ax" gives it.
      out.words.emplace_back(value.empty() ? name : fmt::format("{}{}", name, value));
      // The empty word becomes the option's value; without it the parser would take the following
      // word as the value.
      if (value.empty()) out.words.emplace_back();
      continue;
    } else if (joined && name.starts_with("--") && is_flag_option(name) && !out.refused) {
      out.refused = fmt::format("unexpected value '{}' for '{}' found; no more were expected",
                                value, name);
    }
    out.words.push_back(word);
  }
  return out;
}

}  // namespace

std::variant<Cli, ParseExit> parse_command_line(const std::vector<std::string>& args) {
  auto app = build_cli_command();
  // `min` keeps an empty `args` (no program name) from moving the start past the end.
  std::vector<std::string> words(args.begin() + std::min<std::size_t>(1, args.size()), args.end());
  // A bare `ravlo` prints root help to standard error with status 2, like a usage error.
  if (words.empty()) return ParseExit{.status = 2, .err = help_text(*app)};
  // Caught before parsing because `aliases` requires a subcommand; a bare `aliases` would
  // otherwise give an error instead of its help.
  if (words == std::vector<std::string>{"aliases"})
    return ParseExit{.status = 2, .err = help_text(*app->get_subcommand("aliases"))};
  if (!all_utf8(words))
    return error_exit(*app, "invalid UTF-8 was detected in one or more arguments");

  Prepared prepared = prepare_words(words);
  // CLI11's vector overload of `parse` reads the words in reverse order.
  std::ranges::reverse(prepared.words);
  try {
    app->parse(prepared.words);
    // Thrown after the parse so that `error_exit` can report against the command the parse
    // reached.
    if (prepared.refused) throw CLI::ArgumentMismatch(*prepared.refused);
    refuse_repeats(*app, root_command());
    // Repeats are refused before `help` is answered, so `ravlo help run run` still fails on the
    // repeated target.
    if (auto help = help_request(*app)) return *help;
    return extract_cli(*app, root_command());
  } catch (const CLI::CallForHelp&) {
    // Status 0; CLI11's `help()` on the root follows the parsed subcommands, so `ravlo run -h`
    // shows `run`'s help.
    return ParseExit{.out = app->help()};
  } catch (const CLI::CallForVersion& version) {
    return ParseExit{.out = fmt::format("{}\n", version.what())};
  } catch (const CLI::ParseError& error) {
    return error_exit(*app, error.what());
  }
}

Cli parse_cli(int argc, char** argv) {
  auto parsed = parse_command_line(std::vector<std::string>(argv, argv + argc));
  // A record is returned to the caller; every other outcome ends the process below.
  if (auto* cli = std::get_if<Cli>(&parsed)) return std::move(*cli);
  const auto& exit = std::get<ParseExit>(parsed);
  int status = exit.status;
  // A failed write to standard output replaces the status with `kOutputFailed`, even for help or
  // version.
  if (!exit.out.empty() && !print_stdout(exit.out)) status = kOutputFailed;
  std::fwrite(exit.err.data(), 1, exit.err.size(), stderr);
  std::exit(status);
}

}  // namespace ravlo::cli
