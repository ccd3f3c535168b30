// The `aliases` command: a one-line script of the Python package edits the shell profiles.
#include <string_view>
#include <variant>

#include "cli/commands.h"
#include "cli/output.h"
#include "onboarding/python_call.h"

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

constexpr onboarding::ScriptTexts kAliases{
    "ravlo: aliases error: Failed to run python script: {}\n",
    "ravlo: aliases error: Python script failed: {}\n", ""};

}  // namespace

int aliases_command(Aliases command) {
  const auto* install = std::get_if<Install>(&command.action);
  auto out = install ? onboarding::run_script(kAliases, kInstallAliasesScript, install->shells)
                     : onboarding::run_script(kAliases, kRemoveAliasesScript, {});
  if (!out) return fail_with(out.error());
  return print_stdout(*out) ? 0 : kOutputFailed;
}

}  // namespace ravlo::cli
