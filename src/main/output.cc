/*
 * Writes a road's result on standard output; a failed write is reported on standard error unless
 * the reader has gone.
 */
#include "main/output.h"

#include <fmt/format.h>

#include <cstdio>

#include "platform/standard_output.h"

namespace ravlo::cli {

bool print_stdout(std::string_view text) {
  auto written = platform::write_standard_output(text);
  if (written) return true;
  if (!written.error().reader_gone)
    fmt::print(stderr, "ravlo: error: Could not write the output: {}\n", written.error().message);
  return false;
}

}  // namespace ravlo::cli
