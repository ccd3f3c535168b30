#pragma once
// Splitting one command-line string into words the way a POSIX shell does, without running
// anything: no expansions, no operators, only quoting.
#include <string>
#include <string_view>
#include <vector>

#include "util/result.h"

namespace ravlo::util {

// Blanks (space, tab, line feed) separate words; single quotes keep everything literally;
// double quotes keep everything but \\ \" \$ \` and backslash-newline, which are escapes; a
// backslash outside quotes takes the next character literally (a backslash-newline vanishes);
// "#" at the start of a word comments out the rest of its line. An unclosed quote or a
// trailing backslash fails with "Failed to parse command string".
Result<std::vector<std::string>> split_shell_words(std::string_view text);

}  // namespace ravlo::util
