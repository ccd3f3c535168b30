/*
 * Runs a one-liner through run_python_script and maps a failed start or a non-zero exit onto the
 * caller's texts; otherwise it yields the standard output.
 */
#include "onboarding/python_call.h"

#include "onboarding/python_run.h"
#include "util/shown_text.h"

namespace ravlo::onboarding {

Result<std::string> run_script(const ScriptTexts& texts, std::string_view script,
                               const std::vector<std::string>& values) {
  auto done = run_python_script(script, values);
  if (!done) return fail(fmt::format(fmt::runtime(texts.start_failed), done.error()));
  // A script that ran but failed drops its output, and only its quoted standard error is shown.
  if (done->status != 0)
    return fail(fmt::format(fmt::runtime(texts.exit_failed), util::quoted_stderr(done->err)));
  return std::move(done->out);
}

}  // namespace ravlo::onboarding
