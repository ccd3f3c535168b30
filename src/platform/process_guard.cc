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

// Runs with every ending signal held back, so that the clean-up is done whole: a second signal
// (timeout(1) sends its own to ravlo and then to ravlo's group) waits for it. Then the signal,
// its default action restored, is raised and let through, so that it ends the process.
void end_children_then_self(int sig) {
  kill_tracked_child_groups();
  remove_tracked_temporaries();
  expire_tracked_files();
  struct sigaction by_default {};
  by_default.sa_handler = SIG_DFL;
  sigemptyset(&by_default.sa_mask);
  ::sigaction(sig, &by_default, nullptr);
  ::raise(sig);
  sigset_t just_it;
  sigemptyset(&just_it);
  sigaddset(&just_it, sig);
  ::pthread_sigmask(SIG_UNBLOCK, &just_it, nullptr);
  ::_exit(128 + sig);
}

void install_ending_signal_handlers() {
  const sigset_t& ending = ending_signals();
  for (int sig = 1; sig < NSIG; ++sig) {
    if (sigismember(&ending, sig) != 1) continue;
    struct sigaction current {};
    if (::sigaction(sig, nullptr, &current) != 0 || current.sa_handler == SIG_IGN) continue;
    struct sigaction handler {};
    handler.sa_handler = end_children_then_self;
    handler.sa_mask = ending;
    ::sigaction(sig, &handler, nullptr);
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
