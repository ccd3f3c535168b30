/*
 * Sends command results to standard output through write_all and fatal lines to standard error; a
 * failed write is reported on standard error unless the reader closed the pipe.
 */
#include "cli/output.h"

#include <fmt/format.h>

#include <unistd.h>

#include <cerrno>
#include <cstdio>

#include "platform/stream_io.h"

namespace ravlo::cli {

bool print_stdout(std::string_view text) {
  auto written = platform::write_all(STDOUT_FILENO, text);
  if (written) return true;
  if (written.error().errnum != EPIPE)  // nobody is left to tell
    fmt::print(stderr, "ravlo: error: Could not write the output: {}\n", written.error().message);
  return false;
}

int fail_with(std::string_view line) {
  std::fwrite(line.data(), 1, line.size(), stderr);
  return 1;
}

}  // namespace ravlo::cli
