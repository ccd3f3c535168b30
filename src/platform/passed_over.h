#pragma once
// Lines on standard error that a server, which repeats its work on every call, says only once.
#include <string>
#include <string_view>

#include "platform/reach.h"

namespace ravlo::platform {

// Writes `line` on standard error unless this process wrote it already.
void say_once(const std::string& line);

// Names an entry refused for its owner (Refusal::theirs or folder_theirs), once: "ravlo: passing
// over {path}: it is owned by another user (uid N)", then, when `option` is not empty, how to
// use it on purpose: "; to use it, name it with {option}{path as a shell word}".
void say_passed_over(const FileError& error, std::string_view option);

}  // namespace ravlo::platform
