#pragma once
// The one-line scripts of the four tools (the command line's `verify` runs the same as
// `pipe_verify`). Values never appear in them: they read their values from sys.argv, where the
// caller puts them as separate arguments.
#include <string_view>

namespace ravlo::onboarding {

// argv[1]: the configuration path. Prints the report as JSON. The path is found as `run` finds
// its --config: one the user named (--config, PIPE_CONFIG_PATH) is theirs where it exists as
// given; the default name is judged by the owner rules.
inline constexpr std::string_view kVerifyScript =
    "import json, sys; from morvane.onboarding import verify_installation, resolve_pipes_config; "
    "resolve_pipes_config(sys.argv[1]); print(json.dumps(verify_installation(sys.argv[1])))";
inline constexpr std::string_view kVerifyNamedScript =
    "import json, sys; from morvane.onboarding import verify_installation, resolve_pipes_config; "
    "resolve_pipes_config(sys.argv[1], named=True); "
    "print(json.dumps(verify_installation(sys.argv[1], named=True)))";
inline constexpr std::string_view verify_script(bool named) {
  return named ? kVerifyNamedScript : kVerifyScript;
}

// argv[1]: the target folder, argv[2]: the environment. Prints the list of changes as JSON.
inline constexpr std::string_view kOnboardScript =
    "import json, sys; from morvane.onboarding import inject_hooks; "
    "print(json.dumps(inject_hooks(sys.argv[1], sys.argv[2])))";

// argv[1]: shell names separated by white space; none at all means the user's shells.
inline constexpr std::string_view kInstallAliasesScript =
    "import json, sys; from morvane.onboarding import inject_shell_aliases; "
    "print(json.dumps(inject_shell_aliases(shells=sys.argv[1].split() or None)))";

inline constexpr std::string_view kRemoveAliasesScript =
    "import json; from morvane.onboarding import remove_shell_aliases; "
    "print(json.dumps(remove_shell_aliases()))";

}  // namespace ravlo::onboarding
