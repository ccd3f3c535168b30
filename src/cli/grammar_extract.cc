/*
 * Turns a parsed CLI11 app into a `Cli` record by reading it alongside the grammar table.
 * `extract_cli` takes the chosen top-level subcommand through `Fields::chosen` and finds its
 * builder in `kExtractors` by name. Each builder then reads its fields through `Fields`, which
 * finds the `ArgDef` by id and the CLI11 option by its primary name. Missing user input throws
 * CLI11 parse errors for the caller to report, while a table and an access that disagree end the
 * process through `mismatch`. `refuse_repeats` runs before extraction and refuses any single-use
 * option given more than once.
 */
#include "cli/grammar_extract.h"

#include <fmt/format.h>

#include <algorithm>
#include <array>

#include "platform/process_guard.h"
#include "util/number.h"

namespace ravlo::cli {
namespace {

// Used only where the grammar table and the field reads disagree; this is never the result of user
// input.
[[noreturn]] void mismatch(std::string_view id, std::string_view cause) {
  platform::abort_with(
      fmt::format("Mismatch between definition and access of `{}`. {}", id, cause));
}

// The name CLI11 knows the option by. Positionals use their value name; others use the text after
// the last comma, so "-v,--verbose" gives "--verbose". For "--config", `rfind` returns npos and
// npos + 1 wraps to 0, giving the whole string.
std::string primary_name(const ArgDef& arg) {
  if (arg.form == ArgForm::kRequiredPositional || arg.form == ArgForm::kOptionalPositional)
    return value_name(arg);
  auto names = arg.names;
  return std::string(names.substr(names.rfind(',') + 1));  // the long name comes last
}

// Null when `name` is not in the table, as for the `help` subcommand added by the parser.
const CommandDef* sub_command_def(const CommandDef& def, std::string_view name) {
  auto it = std::ranges::find(def.subcommands, name, &CommandDef::name);
  return it == def.subcommands.end() ? nullptr : &*it;
}

// The arguments of one parsed command, read field by field against its table.
class Fields {
 public:
  Fields(const CLI::App& app, const CommandDef& def) : app_(app), def_(def) {}

  std::string_view name() const { return def_.name; }

  // The first parsed subcommand, paired with its table entry. A parse without one throws a CLI11
  // error that the caller reports with status 2; a parsed name the table lacks aborts.
  Fields chosen() const {
    auto parsed = app_.get_subcommands();
    if (parsed.empty())
      throw CLI::RequiredError("a subcommand is required but one was not provided",
                               CLI::ExitCodes::RequiredError);
    const CommandDef* def = sub_command_def(def_, parsed.front()->get_name());
    if (def == nullptr)
      mismatch(parsed.front()->get_name(), "The subcommand is not in the grammar.");
    return Fields(*parsed.front(), *def);
  }

  // The first result is the only one, since `refuse_repeats` has already refused repeats.
  std::optional<std::string> maybe(std::string_view id) const {
    const CLI::Option& opt = value_option(id);
    if (opt.count() == 0) return std::nullopt;
    return opt.results().front();
  }

  // Separates an explicit `--config pipes.json` from the default, which `text` cannot do.
  bool given(std::string_view id) const { return value_option(id).count() > 0; }

  // Order: the given value, then the table default, then a usage error for a required positional,
  // then abort. For example `handoff` without `--from` gives "a2a".
  std::string text(std::string_view id) const {
    if (auto given = maybe(id)) return *given;
    const ArgDef& arg = find(id).first;
    if (arg.default_value) return std::string(*arg.default_value);
    if (arg.form == ArgForm::kRequiredPositional)
      throw CLI::RequiredError(
          fmt::format("the following required argument was not provided: {}", id),
          CLI::ExitCodes::RequiredError);
    mismatch(id, "The argument has neither a value nor a default.");
  }

  // Every occurrence in order; empty when the option was never given.
  std::vector<std::string> list(std::string_view id) const {
    auto [arg, opt] = find(id);
    if (arg.form != ArgForm::kRepeated) mismatch(id, "The argument is not repeatable.");
    return opt.results();
  }

  bool flag(std::string_view id) const {
    auto [arg, opt] = find(id);
    if (arg.form != ArgForm::kFlag) mismatch(id, "The argument is not a flag.");
    return opt.count() > 0;
  }

  // The value already passed the `unsigned_integer` validator at parse time, so a failing reparse
  // here means the table and this read disagree.
  std::optional<std::uint64_t> number(std::string_view id) const {
    if (!find(id).first.unsigned_integer) mismatch(id, "The argument is not an integer.");
    auto given = maybe(id);
    if (!given) return std::nullopt;
    auto value = util::parse_u64_strict(*given);
    if (!value) mismatch(id, "The value is not an unsigned 64-bit integer.");
    return value;
  }

 private:
  // Looks up the id in this command's table, then the option in the parsed app under its primary
  // name; either miss aborts.
  std::pair<const ArgDef&, const CLI::Option&> find(std::string_view id) const {
    auto arg = std::ranges::find(def_.args, id, &ArgDef::id);
    if (arg == def_.args.end()) mismatch(id, "The argument is not in the grammar.");
    const CLI::Option* opt = app_.get_option_no_throw(primary_name(*arg));
    if (opt == nullptr) mismatch(id, "The argument was not defined.");
    return {*arg, *opt};
  }

  // Guards `maybe`, `given` and `text`, which read a single value, against flags and repeated
  // options.
  const CLI::Option& value_option(std::string_view id) const {
    auto [arg, opt] = find(id);
    if (arg.form == ArgForm::kFlag || arg.form == ArgForm::kRepeated)
      mismatch(id, "The argument does not take a single value.");
    return opt;
  }

  const CLI::App& app_;
  const CommandDef& def_;
};

// Each read either yields a value, throws a usage error or aborts, so a record is built only when
// every field agrees with the table.
CliCommand run_record(const Fields& f) {
  return Run{.pipe_name = f.text("pipe_name"),
             .config = f.text("config"),
             .config_given = f.given("config"),
             .input_file = f.maybe("input_file"),
             .start_line = f.number("start_line"),
             .end_line = f.number("end_line"),
             .var = f.list("var"),
             .manifest = f.maybe("manifest"),
             .verbose = f.flag("verbose")};
}

CliCommand run_dynamic_record(const Fields& f) {
  return RunDynamic{.nodes_json = f.text("nodes_json"),
                    .input_file = f.maybe("input_file"),
                    .allow_shell = f.flag("allow_shell"),
                    .verbose = f.flag("verbose")};
}

CliCommand list_record(const Fields& f) {
  return List{.config = f.text("config"), .config_given = f.given("config")};
}
CliCommand stats_record(const Fields&) { return Stats{}; }
CliCommand serve_record(const Fields&) { return Serve{}; }

CliCommand tool_record(const Fields& f) {
  return Tool{.server = f.text("server"),
              .tool_name = f.maybe("tool_name"),
              .arg = f.list("arg"),
              .input_key = f.text("input_key"),
              .input_file = f.maybe("input_file"),
              .config = f.text("config"),
              .config_given = f.given("config"),
              .list_tools = f.flag("list_tools"),
              .verbose = f.flag("verbose")};
}

// Any chosen action other than `install` becomes `Remove`; the table defines only these two.
CliCommand aliases_record(const Fields& f) {
  Fields action = f.chosen();
  if (action.name() == "install") return Aliases{Install{.shells = action.list("shells")}};
  return Aliases{Remove{}};
}

CliCommand verify_record(const Fields& f) {
  return Verify{.config = f.text("config"), .config_given = f.given("config")};
}

CliCommand handoff_record(const Fields& f) {
  return Handoff{.from = f.text("from"),
                 .to = f.text("to"),
                 .output = f.maybe("output"),
                 .pipe_name = f.maybe("pipe_name"),
                 .config = f.text("config"),
                 .config_given = f.given("config")};
}

struct Extractor {
  std::string_view name;
  CliCommand (*make)(const Fields&);
};

// Names must equal the table's command names; a command missing here aborts in `extract_cli`. The
// nine entries match the nine alternatives of `CliCommand`.
constexpr std::array<Extractor, 9> kExtractors{{{"run", run_record},
                                                {"run-dynamic", run_dynamic_record},
                                                {"list", list_record},
                                                {"stats", stats_record},
                                                {"serve", serve_record},
                                                {"tool", tool_record},
                                                {"aliases", aliases_record},
                                                {"verify", verify_record},
                                                {"handoff", handoff_record}}};

}  // namespace

// CLI11 counts every occurrence under any of an option's names, so `--config a --config_path b`
// gives a count of 2. The recursion enters only parsed subcommands the table knows, which skips
// `help`.
void refuse_repeats(const CLI::App& app, const CommandDef& def) {
  for (const ArgDef& arg : def.args) {
    if (arg.form == ArgForm::kRepeated) continue;
    const CLI::Option* opt = app.get_option_no_throw(primary_name(arg));
    if (opt != nullptr && opt->count() > 1)
      throw CLI::ArgumentMismatch(
          fmt::format("the argument '{}' cannot be used multiple times", primary_name(arg)));
  }
  for (const CLI::App* sub : app.get_subcommands())
    if (const CommandDef* sub_of = sub_command_def(def, sub->get_name()))
      refuse_repeats(*sub, *sub_of);
}

Cli extract_cli(const CLI::App& app, const CommandDef& def) {
  // The root itself holds no arguments to read; the record comes from its chosen subcommand.
  Fields command = Fields(app, def).chosen();
  auto it = std::ranges::find(kExtractors, command.name(), &Extractor::name);
  if (it == kExtractors.end()) mismatch(command.name(), "The subcommand has no record.");
  return Cli{.command = it->make(command)};
}

}  // namespace ravlo::cli
