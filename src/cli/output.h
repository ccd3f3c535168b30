#pragma once
// The commands' results on standard output, and their fatal lines on standard error. A result
// that cannot be written is a failure of the command: one line on standard error (none for a
// reader that has gone away), then status 1.
#include <string_view>

namespace ravlo::cli {

inline constexpr int kOutputFailed = 1;

// Writes `text` on standard output; false, after the line on standard error, when it cannot.
bool print_stdout(std::string_view text);

// Writes `line` (its line feed included) on standard error; gives the status 1.
int fail_with(std::string_view line);

}  // namespace ravlo::cli
