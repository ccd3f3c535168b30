/*
 * Adjusts the parser's help output and gives the help and usage text of any subcommand. The
 * formatter overrides two hooks of the parser's own formatter. command_path follows parent links
 * up to the root, so help and usage name the full command, and each call builds a new formatter.
 */
#include "cli/help_formatter.h"

#include <vector>

namespace ravlo::cli {

std::string HelpFormatter::make_option_name(const CLI::Option* opt, bool is_positional) const {
  if (is_positional) return opt->get_name(true, false);
  std::vector<std::string> shown;
  // Every short name is shown, then only the first long name: an option with -l, --list and --ls
  // appears as "-l, --list".
  for (const std::string& name : opt->get_snames()) shown.push_back("-" + name);
  if (!opt->get_lnames().empty()) shown.push_back("--" + opt->get_lnames().front());
  return CLI::detail::join(shown, ", ");
}

std::string HelpFormatter::make_description(const CLI::App* app) const {
  std::string about = app->get_description();
  // An app with an empty description gets no blank lines; any other description is followed by one
  // blank line.
  return about.empty() ? about : about + "\n\n";
}

std::string command_path(const CLI::App& app) {
  const CLI::App* parent = app.get_parent();
  return parent ? command_path(*parent) + " " + app.get_name() : app.get_name();
}

std::string help_text(const CLI::App& app) {
  return HelpFormatter().make_help(&app, command_path(app), CLI::AppFormatMode::Normal);
}

std::string usage_text(const CLI::App& app) {
  return HelpFormatter().make_usage(&app, command_path(app));
}

}  // namespace ravlo::cli
