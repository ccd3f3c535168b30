// The `aliases` and `verify` roads: one-line scripts of the Python package.
#include <cstdio>
#include <string_view>

#include "json/reader.h"
#include "main/output.h"
#include "main/roads.h"
#include "onboarding/install_report.h"
#include "onboarding/python_call.h"
#include "onboarding/python_scripts.h"

namespace ravlo::cli {
namespace {

// One shell name per argument; tells the user what changed.
constexpr std::string_view kInstallAliasesScript =
    "import sys; from morvane.onboarding import inject_shell_aliases; "
    "changed = inject_shell_aliases(shells=sys.argv[1:]); "
    "print('\\n'.join(['ravlo alias installed:', *('  - ' + entry for entry in changed), '', "
    "'Restart your shell (or source the profile) to activate `ravlo`.']) if changed else "
    "'ravlo alias already up-to-date - no profile files were modified.')";

// Tells the user what was removed, or that there was nothing to remove.
constexpr std::string_view kRemoveAliasesScript =
    "from morvane.onboarding import remove_shell_aliases; changed = remove_shell_aliases(); "
    "print('\\n'.join(['ravlo alias removed:', *('  - ' + entry for entry in changed)]) if "
    "changed else 'No ravlo alias block found in any profile - nothing removed.')";

// Error formats for the aliases road, for a script that could not be run and one that failed; the
// third, for a parse failure, stays empty because this road prints the script's output as text.
constexpr onboarding::ScriptTexts kAliases{
    "ravlo: aliases error: Failed to run python script: {}\n",
    "ravlo: aliases error: Python script failed: {}\n", ""};
// The third format has two placeholders, for the parse message and the script's output.
constexpr onboarding::ScriptTexts kVerify{
    "ravlo: verify error: Failed to run python verification script: {}\n",
    "ravlo: verify error: Python script failed: {}\n",
    "ravlo: verify error: Failed to parse JSON: {}. Output: {}\n"};

// The status of a report that says action is required.
constexpr int kActionRequired = 1;

// Writes line unchanged, adding no line feed, and returns status 1.
int fatal(std::string_view line) {
  std::fwrite(line.data(), 1, line.size(), stderr);
  return 1;
}

int run_aliases_command(const AliasAction& action) {
  // Any alternative other than Install is treated as remove; the install script gets the chosen
  // shell names as its arguments, the remove script none.
  const auto* install = std::get_if<Install>(&action);
  auto out = install ? onboarding::run_script(kAliases, kInstallAliasesScript, install->shells)
                     : onboarding::run_script(kAliases, kRemoveAliasesScript, {});
  if (!out) return fatal(out.error());
  // Even after the script succeeded, a failed write of its output makes the status kOutputFailed.
  return print_stdout(*out) ? 0 : kOutputFailed;
}

}  // namespace

int aliases_road(Aliases command) { return run_aliases_command(command.action); }

int verify_road(Verify command) {
  // The config path is the only script argument, config_given chooses the generated script text,
  // and the output is read with json::parse, which refuses lone surrogates.
  auto report = onboarding::run_script_reading(
      kVerify, onboarding::verify_script(command.config_given), {command.config}, json::parse);
  if (!report) return fatal(report.error());
  // Read before the report is moved into the renderer, since the moved-from report cannot be
  // relied on.
  const bool passes = onboarding::install_report_passes(*report);
  // A failed write returns kOutputFailed before the pass result is used.
  if (!print_stdout(onboarding::render_install_report(std::move(*report)) + "\n"))
    return kOutputFailed;
  // kActionRequired shares the value 1 with kOutputFailed and with fatal.
  return passes ? 0 : kActionRequired;
}

}  // namespace ravlo::cli
