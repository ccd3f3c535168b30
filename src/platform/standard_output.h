#pragma once
// Writing the process's result on standard output, with the reason when it cannot be written.
#include <expected>
#include <string>
#include <string_view>

namespace ravlo::platform {

struct OutputError {
  bool reader_gone = false;  // a closed pipe (EPIPE): nobody is left to tell
  std::string message;       // the operating system's text
};

// Writes every byte of `data` to standard output, waiting for room when it is non-blocking.
std::expected<void, OutputError> write_standard_output(std::string_view data);

}  // namespace ravlo::platform
