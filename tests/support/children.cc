#include "support/children.h"

#include <sys/wait.h>

#include <cerrno>
#include <thread>

#include "platform/process_guard.h"
#include "support/sandbox.h"

namespace ravlo::test {

platform::Child start_sh(const std::string& script, platform::ExitWatch::Kind watch) {
  auto child = platform::spawn({"/bin/sh", "-c", script}, {}, watch);
  if (!child) ADD_FAILURE() << "spawn failed: " << child.error().message;
  return child ? std::move(*child) : platform::Child();
}

bool is_reaped(pid_t pid) {
  siginfo_t info{};
  return ::waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT) != 0 &&
         errno == ECHILD;
}

bool ended_within(pid_t pid, std::chrono::milliseconds limit) {
  auto until = std::chrono::steady_clock::now() + limit;
  for (;;) {
    std::string stat = read_all("/proc/" + std::to_string(pid) + "/stat");
    auto state = stat.rfind(") ");  // the name in parentheses may hold anything
    if (stat.empty() || (state != std::string::npos && stat.substr(state + 2, 1) == "Z")) return true;
    if (std::chrono::steady_clock::now() >= until) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
}

pid_t read_pid_file(const std::string& path) {
  std::string text;
  for (int i = 0; i < 1000 && !(text = read_all(path)).ends_with('\n'); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  return static_cast<pid_t>(std::stol(text));
}

void ChildTest::SetUpTestSuite() { platform::install_process_guards(); }

}  // namespace ravlo::test
