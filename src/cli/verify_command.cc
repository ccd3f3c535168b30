// The `verify` command: the Python package's installation check, rendered as a report.
#include "cli/commands.h"
#include "cli/output.h"
#include "json/reader.h"
#include "onboarding/install_report.h"
#include "onboarding/python_call.h"
#include "onboarding/python_scripts.h"

namespace ravlo::cli {
namespace {

constexpr onboarding::ScriptTexts kVerify{
    "ravlo: verify error: Failed to run python verification script: {}\n",
    "ravlo: verify error: Python script failed: {}\n",
    "ravlo: verify error: Failed to parse JSON: {}. Output: {}\n"};

// The status of a report that says action is required.
constexpr int kActionRequired = 1;

}  // namespace

int verify_command(Verify command) {
  auto report = onboarding::run_script_reading(
      kVerify, onboarding::verify_script(command.config_given), {command.config}, json::parse);
  if (!report) return fail_with(report.error());
  const bool passes = onboarding::install_report_passes(*report);
  if (!print_stdout(onboarding::render_install_report(std::move(*report)) + "\n"))
    return kOutputFailed;
  return passes ? 0 : kActionRequired;
}

}  // namespace ravlo::cli
