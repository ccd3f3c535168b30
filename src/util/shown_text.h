#pragma once
// Paths and names from a file or the command line in the lines ravlo writes for a terminal (on
// standard error, and the listings), where they must not forge a line or reach the terminal:
// control characters (C0, DEL, C1) are written escaped, every other byte as it is.
#include <string>
#include <string_view>

namespace ravlo::util {

// "\n", "\t", "\r" and "\xHH" for control characters; ordinary texts unchanged.
std::string shown_text(std::string_view text);

// What a banner or a tool's text quotes of a child's standard error: at most
// kQuotedStderrBytes, its end kept (where a failing program says why), from the first whole
// line in it (else the first whole character), after a line that says how many bytes were left
// out; shorter texts unchanged.
inline constexpr std::size_t kQuotedStderrBytes = 8192;
std::string quoted_stderr(std::string_view err);

// The path as one word of a POSIX shell command line that names exactly it when pasted: as it
// is when it holds only letters, digits and "/._-+,:@%="; else in single quotes; with control
// characters, in $'...' with them escaped.
std::string shell_word(std::string_view path);

}  // namespace ravlo::util
