#pragma once
// RE2's \d, \w and \s (and \D, \W, \S) are ASCII; a pattern from a configuration means the
// letters, digits and blanks of every script.
#include <string>
#include <string_view>

namespace ravlo::orchestrator {

// `pattern` with \d as \p{Nd}, \w as [\p{L}\p{M}\p{Nd}\p{Nl}\p{Pc}], \s as the Unicode white
// space, and their negations likewise, inside character classes too. What stays ASCII: \b and
// \B (RE2 has no Unicode word boundary), POSIX classes such as [[:alpha:]], and a \W or \S in a
// negated class beside other members (say [^\W_]), which RE2 cannot write as a class. Text
// quoted by \Q...\E is left as it is.
std::string with_unicode_classes(std::string_view pattern);

}  // namespace ravlo::orchestrator
