#pragma once
// Paths and names from a file or the command line in the lines ravlo writes for a terminal (on
// standard error, and the listings), where they must not forge a line or reach the terminal:
// control characters (C0, DEL, C1) are written escaped, every other byte as it is.
#include <string>
#include <string_view>

namespace ravlo::util {

// "\n", "\t", "\r" and "\xHH" for control characters; ordinary texts unchanged.
std::string shown_text(std::string_view text);

// The path as one word of a POSIX shell command line that names exactly it when pasted: as it
// is when it holds only letters, digits and "/._-+,:@%="; else in single quotes; with control
// characters, in $'...' with them escaped.
std::string shell_word(std::string_view path);

}  // namespace ravlo::util
