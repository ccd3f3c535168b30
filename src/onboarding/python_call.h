#pragma once
// Running a one-liner of the Python package and reading what it prints, for the tools and for
// the command line. The three ways it can fail are three texts of the caller's.
#include <string>
#include <string_view>
#include <vector>

#include <fmt/format.h>

#include "util/result.h"

namespace ravlo::onboarding {

struct ScriptTexts {
  std::string_view start_failed;  // {}: the system's error text
  std::string_view exit_failed;   // {}: the script's standard error (util::quoted_stderr)
  std::string_view unreadable;    // {}: the reader's error text, then the whole output
};

// The script's standard output, when it started and exited with status 0.
Result<std::string> run_script(const ScriptTexts& texts, std::string_view script,
                               const std::vector<std::string>& values);

// The same output read by `read`, a function of the text giving a Result.
template <class Read>
auto run_script_reading(const ScriptTexts& texts, std::string_view script,
                        const std::vector<std::string>& values, Read read)
    -> decltype(read(std::string_view())) {
  auto out = run_script(texts, script, values);
  if (!out) return fail(std::move(out.error()));
  auto value = read(*out);
  if (!value) return fail(fmt::format(fmt::runtime(texts.unreadable), value.error(), *out));
  return value;
}

}  // namespace ravlo::onboarding
