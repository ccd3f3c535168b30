// The four tools that run a one-line script of the Python package and turn what it prints
// into the tool's text.
#include "server/python_tools.h"

#include <vector>

#include <fmt/format.h>

#include "config/load.h"
#include "json/reader.h"
#include "platform/python_run.h"
#include "server/install_report.h"
#include "server/python_scripts.h"
#include "server/working_dir.h"

namespace ravlo::server {
namespace {

struct ToolTexts {
  const char* start_failed;
  const char* exit_failed;
  const char* unreadable;
};

constexpr ToolTexts kVerify{"Error running verify script: {}",
                            "Error executing verification python script: {}",
                            "Failed to parse verify script JSON: {}. Output: {}"};
constexpr ToolTexts kOnboard{"Error running onboard script: {}",
                             "Error executing onboarding python script: {}",
                             "Failed to parse onboard script JSON: {}. Output: {}"};
constexpr ToolTexts kInstall{"Error running install aliases script: {}",
                             "Error executing install aliases python script: {}",
                             "Failed to parse install aliases JSON: {}. Output: {}"};
constexpr ToolTexts kRemove{"Error running remove aliases script: {}",
                            "Error executing remove aliases python script: {}",
                            "Failed to parse remove aliases JSON: {}. Output: {}"};

// The script's standard output when it ran and exited 0; else the tool's failure text.
Result<std::string> run(const ToolTexts& texts, std::string_view script,
                        const std::vector<std::string>& values) {
  auto done = platform::run_python_script(script, values);
  if (!done) return fail(fmt::format(fmt::runtime(texts.start_failed), done.error()));
  if (done->status != 0) return fail(fmt::format(fmt::runtime(texts.exit_failed), done->err));
  return std::move(done->out);
}

Result<std::vector<std::string>> read_string_list(std::string_view text) {
  json::Reader reader(text);
  std::vector<std::string> entries;
  if (auto opened = reader.open_array(); !opened) return fail(opened.error());
  for (;;) {
    auto more = reader.next_element();
    if (!more) return fail(more.error());
    if (!*more) break;
    auto entry = reader.string();
    if (!entry) return fail(entry.error());
    entries.push_back(std::move(*entry));
  }
  if (auto closed = reader.close_array(); !closed) return fail(closed.error());
  if (auto finished = reader.finish(); !finished) return fail(finished.error());
  return entries;
}

struct ListTexts {
  std::string empty;
  const char* heading;
  const char* entry;
  const char* last;  // nullptr: none
};

std::string list_tool(const ToolTexts& texts, const ListTexts& shown, std::string_view script,
                      const std::vector<std::string>& values) {
  auto out = run(texts, script, values);
  if (!out) return out.error();
  auto entries = read_string_list(*out);
  if (!entries) return fmt::format(fmt::runtime(texts.unreadable), entries.error(), *out);
  if (entries->empty()) return shown.empty;
  std::vector<std::string> lines{shown.heading};
  for (const auto& entry : *entries) lines.push_back(fmt::format(fmt::runtime(shown.entry), entry));
  if (shown.last) lines.push_back(shown.last);
  return fmt::format("{}", fmt::join(lines, "\n"));
}

// A string argument, or nothing when it is missing or of another kind.
const std::string* string_argument(const nlohmann::json& arguments, const char* name) {
  if (!arguments.is_object()) return nullptr;
  auto found = arguments.find(name);
  return found != arguments.end() && found->is_string() ? &found->get_ref<const std::string&>()
                                                        : nullptr;
}

}  // namespace

std::string pipe_verify(const nlohmann::json&) {
  auto out = run(kVerify, kVerifyScript, {config::config_path_from_env()});
  if (!out) return out.error();
  auto report = json::parse(*out);
  if (!report) return fmt::format(fmt::runtime(kVerify.unreadable), report.error(), *out);
  return render_install_report(std::move(*report));
}

std::string pipe_onboard(const nlohmann::json& arguments) {
  const std::string* given = string_argument(arguments, "target_dir");
  std::string target_dir = given ? *given : default_working_dir();
  const std::string* environment = string_argument(arguments, "environment");
  return list_tool(
      kOnboard,
      {fmt::format("Morvane is already active or no targets found in {}.\n", target_dir),
       "Onboarding Successful:", "- {}", nullptr},
      kOnboardScript, {target_dir, environment ? *environment : ""});
}

std::string pipe_install_aliases(const nlohmann::json& arguments) {
  const std::string* shells = string_argument(arguments, "shells");
  return list_tool(kInstall,
                   {"ravlo alias already up-to-date - no profile files were modified.\n",
                    "ravlo alias installed:", "  - {}",
                    "\nRestart your shell (or source the profile) to activate `ravlo`."},
                   kInstallAliasesScript, {shells ? *shells : ""});
}

std::string pipe_remove_aliases(const nlohmann::json&) {
  return list_tool(kRemove,
                   {"No ravlo alias block found in any profile - nothing removed.\n",
                    "ravlo alias removed:", "  - {}", nullptr},
                   kRemoveAliasesScript, {});
}

}  // namespace ravlo::server
