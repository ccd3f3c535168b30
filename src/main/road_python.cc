// The `aliases` and `verify` roads: one-line scripts of the Python package.
#include <cstdio>
#include <string_view>

#include "json/reader.h"
#include "main/output.h"
#include "main/roads.h"
#include "server/install_report.h"
#include "server/python_call.h"
#include "server/python_scripts.h"

namespace ravlo::cli {
namespace {

// One shell name per argument; tells the user what changed.
constexpr std::string_view kInstallAliasesScript =
    "import sys; from morvane.onboarding import inject_shell_aliases; "
    "changed = inject_shell_aliases(shells=sys.argv[1:]); "
    "print('\\n'.join(['ravlo alias installed:', *('  - ' + entry for entry in changed), '', "
    "'Restart your shell (or source the profile) to activate `ravlo`.']) if changed else "
    "'ravlo alias already up-to-date - no profile files were modified.')";

constexpr std::string_view kRemoveAliasesScript =
    "from morvane.onboarding import remove_shell_aliases; remove_shell_aliases()";

constexpr server::ScriptTexts kAliases{"ravlo: aliases error: Failed to run python script: {}\n",
                                       "ravlo: aliases error: Python script failed: {}\n", ""};
constexpr server::ScriptTexts kVerify{
    "ravlo: verify error: Failed to run python verification script: {}\n",
    "ravlo: verify error: Python script failed: {}\n",
    "ravlo: verify error: Failed to parse JSON: {}. Output: {}\n"};

// The status of a report that says action is required.
constexpr int kActionRequired = 1;

int fatal(std::string_view line) {
  std::fwrite(line.data(), 1, line.size(), stderr);
  return 1;
}

int run_aliases_command(const AliasAction& action) {
  const auto* install = std::get_if<Install>(&action);
  auto out = install ? server::run_script(kAliases, kInstallAliasesScript, install->shells)
                     : server::run_script(kAliases, kRemoveAliasesScript, {});
  if (!out) return fatal(out.error());
  return print_stdout(*out) ? 0 : kOutputFailed;
}

}  // namespace

int aliases_road(Aliases command) { return run_aliases_command(command.action); }

int verify_road(Verify command) {
  auto report =
      server::run_script_reading(kVerify, server::kVerifyScript, {command.config}, json::parse);
  if (!report) return fatal(report.error());
  const bool passes = server::install_report_passes(*report);
  if (!print_stdout(server::render_install_report(std::move(*report)) + "\n")) return kOutputFailed;
  return passes ? 0 : kActionRequired;
}

}  // namespace ravlo::cli
