#pragma once
// Paths in the lines written to standard error, where a name must not forge a line or reach the
// terminal: control characters (C0, DEL, C1) are written escaped, every other byte as it is.
#include <string>
#include <string_view>

namespace ravlo::platform {

// "\n", "\t", "\r" and "\xHH" for control characters; ordinary paths unchanged.
std::string shown_path(std::string_view path);
// A name from a file or the command line (a pipe's, a node's id), escaped as a path is.
std::string shown_name(std::string_view name);

// The path as one word of a POSIX shell command line that names exactly it when pasted: as it
// is when it holds only letters, digits and "/._-+,:@%="; else in single quotes; with control
// characters, in $'...' with them escaped.
std::string shell_word(std::string_view path);

}  // namespace ravlo::platform
