#include "platform/process_guard.h"

#include <signal.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <exception>
#include <string>

#include "platform/child_groups.h"
#include "platform/expiry_file.h"
#include "platform/temporaries.h"

namespace ravlo::platform {

void abort_with(std::string_view message) {
  end_and_reap_tracked_child_groups();
  remove_tracked_temporaries();
  expire_tracked_files();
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

// Installed to run once (the default action is back on entry) and unblocked, so that raising
// the signal again ends the process with it.
void end_children_then_self(int sig) {
  kill_tracked_child_groups();
  remove_tracked_temporaries();
  expire_tracked_files();
  ::raise(sig);
  ::_exit(128 + sig);
}

void install_ending_signal_handlers() {
  for (int sig : kEndingSignals) {
    struct sigaction current {};
    if (::sigaction(sig, nullptr, &current) != 0 || current.sa_handler == SIG_IGN) continue;
    struct sigaction ending {};
    ending.sa_handler = end_children_then_self;
    sigemptyset(&ending.sa_mask);
    ending.sa_flags = SA_RESETHAND | SA_NODEFER;
    ::sigaction(sig, &ending, nullptr);
  }
}

}  // namespace

void install_process_guards() {
  ::signal(SIGPIPE, SIG_IGN);
  ::signal(SIGXFSZ, SIG_IGN);
  install_ending_signal_handlers();
  std::set_terminate(on_terminate);
}

}  // namespace ravlo::platform
