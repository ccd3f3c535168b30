#pragma once
// Help layout: the parser's own, except that an option shows only its short names and its
// first long name; further long names are hidden aliases.
#include <CLI/CLI.hpp>
#include <string>

namespace ravlo::cli {

class HelpFormatter : public CLI::Formatter {
 public:
  std::string make_option_name(const CLI::Option* opt, bool is_positional) const override;
  std::string make_description(const CLI::App* app) const override;
};

// "ravlo aliases install": the names from the root down to `app`.
std::string command_path(const CLI::App& app);

// The full help text of `app`, as `--help` shows it, and its usage line.
std::string help_text(const CLI::App& app);
std::string usage_text(const CLI::App& app);

}  // namespace ravlo::cli
