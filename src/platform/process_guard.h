#pragma once
// Process-wide set-up done once at start: SIGPIPE and SIGXFSZ ignored (a write to a closed
// pipe, or beyond the file-size limit, is an error value); the ending signals (see
// child_groups.h) end the children's groups, remove our temporary files (temporaries.h), set our
// expiry files to the present (expiry_file.h) and then end the process, as that signal would
// have (unless whoever started us had them ignored); and a terminate handler that reports a
// broken invariant and exits with 101, after the same clean-up.
#include <string_view>

namespace ravlo::platform {

void install_process_guards();

// Ends the process abnormally: the children's groups ended and reaped, our temporary files
// removed and our expiry files expired, then the message on standard error and status 101.
[[noreturn]] void abort_with(std::string_view message);

}  // namespace ravlo::platform
