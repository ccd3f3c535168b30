#pragma once
// The roads' results on standard output. A result that cannot be written is a failure of the
// road: one line on standard error (none for a reader that has gone away), then status 1.
#include <string_view>

namespace ravlo::cli {

inline constexpr int kOutputFailed = 1;

// Writes `text` on standard output; false, after the line on standard error, when it cannot.
bool print_stdout(std::string_view text);

}  // namespace ravlo::cli
