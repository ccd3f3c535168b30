// The four tools that run a one-line script of the Python package and turn what it prints
// into the tool's text.
#include "server/python_tools.h"

#include <vector>

#include <fmt/format.h>

#include "config/load.h"
#include "json/reader.h"
#include "onboarding/install_report.h"
#include "onboarding/python_call.h"
#include "onboarding/python_scripts.h"
#include "platform/fs.h"
#include "server/tool_args.h"
#include "util/shown_text.h"
#include "util/utf8.h"

namespace ravlo::server {
namespace {

// How a list tool's reply is laid out. empty is the whole reply when the script gives no entries.
// entry is a format with the entry's place in it.
struct ListTexts {
  std::string empty;
  const char* heading;
  const char* entry;
  const char* last;  // nullptr: none
};

// Runs the script with `values` and reads what it prints as an array of strings. A start failure,
// a script failure or unreadable output becomes the tool's error, worded by `texts`.
ToolText list_tool(const onboarding::ScriptTexts& texts, const ListTexts& shown,
                   std::string_view script, const std::vector<std::string>& values) {
  auto entries = onboarding::run_script_reading(texts, script, values, json::parse_string_array);
  if (!entries) return tool_error(std::move(entries.error()));
  if (entries->empty()) return {shown.empty};
  std::vector<std::string> lines{shown.heading};
  for (const auto& entry : *entries) lines.push_back(fmt::format(fmt::runtime(shown.entry), entry));
  // Only the install tool has a closing line, which reminds the user to restart the shell.
  if (shown.last) lines.push_back(shown.last);
  // Lines are joined by line feeds with none at the end, unlike the empty replies, which end with
  // one.
  return {fmt::format("{}", fmt::join(lines, "\n"))};
}

}  // namespace

ToolText pipe_verify(const nlohmann::json&) {
  // The verify script's variant follows how the configuration path is named; the path itself is
  // its one value.
  const bool named = config::config_path_naming_from_env() == config::Naming::by_user;
  auto report = onboarding::run_script_reading(kVerify, onboarding::verify_script(named),
                                               {config::config_path_from_env()}, json::parse);
  if (!report) return tool_error(std::move(report.error()));
  return {onboarding::render_install_report(std::move(*report))};
}

ToolText pipe_onboard(const nlohmann::json& arguments) {
  auto given = string_arg(arguments, "target_dir");
  std::string target_dir =
      given ? std::move(*given) : util::decode_lossy(platform::current_dir().value_or(""));
  return list_tool(kOnboard,
                   {fmt::format("Morvane is already active or no targets found in {}.\n",
                                util::shown_text(target_dir)),
                    "Onboarding Successful:", "- {}", nullptr},
                   onboarding::kOnboardScript, {target_dir, text_arg(arguments, "environment")});
}

ToolText pipe_install_aliases(const nlohmann::json& arguments) {
  return list_tool(kInstall,
                   {"ravlo alias already up-to-date - no profile files were modified.\n",
                    "ravlo alias installed:", "  - {}",
                    "\nRestart your shell (or source the profile) to activate `ravlo`."},
                   onboarding::kInstallAliasesScript, {text_arg(arguments, "shells")});
}

ToolText pipe_remove_aliases(const nlohmann::json&) {
  return list_tool(kRemove,
                   {"No ravlo alias block found in any profile - nothing removed.\n",
                    "ravlo alias removed:", "  - {}", nullptr},
                   onboarding::kRemoveAliasesScript, {});
}

}  // namespace ravlo::server
