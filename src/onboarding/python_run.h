#pragma once
// Python one-liners: the interpreter that `resolve_python` picks, started with "-c", the script
// and then the caller's values as separate arguments, so that no value can change what the
// script does. Nor can the working folder: the script runs after a statement that takes it
// off the import path. A binary built in a checkout imports the checkout's own package from
// its folder, whatever the interpreter's path holds, when only the binary's owner could have
// put it there; when not, one line on standard error says what was refused.
#include <string>
#include <string_view>
#include <vector>

#include "util/result.h"

namespace ravlo::onboarding {

struct PythonRun {
  int status = 0;        // exit status (see `exit_status_of`)
  std::string out, err;  // in full, decoded with U+FFFD for invalid bytes
};

// Runs the script to its end, with no time limit, in our own environment and working folder;
// its standard input is empty. The error is the system's text when the interpreter cannot be
// started (or its end cannot be awaited).
Result<PythonRun> run_python_script(std::string_view script, const std::vector<std::string>& values);

}  // namespace ravlo::onboarding
