#include "platform/process_guard.h"

#include <signal.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <exception>
#include <string>

namespace ravlo::platform {

void abort_with(std::string_view message) {
  std::fflush(stdout);
  std::string line = "ravlo: internal error: " + std::string(message) + "\n";
  [[maybe_unused]] auto n = ::write(STDERR_FILENO, line.data(), line.size());
  std::_Exit(101);
}

namespace {
[[noreturn]] void on_terminate() {
  if (auto current = std::current_exception()) {
    try {
      std::rethrow_exception(current);
    } catch (const std::exception& e) {
      abort_with(e.what());
    } catch (...) {
    }
  }
  abort_with("unexpected termination");
}
}  // namespace

void install_process_guards() {
  ::signal(SIGPIPE, SIG_IGN);
  std::set_terminate(on_terminate);
}

}  // namespace ravlo::platform
