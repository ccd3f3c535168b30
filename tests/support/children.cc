/*
 * Helpers that start shell children, check whether a child or some other process has ended without
 * reaping it, find processes by one environment entry, read a pid that a child wrote, and run a
 * body in a forked child under the hang guard. The checks poll through wait_until and read /proc
 * files with read_all. waitid with WNOWAIT leaves any zombie in place, so the code under test or a
 * later check can still reap it. ChildTest calls platform::install_process_guards once per suite.
 */
#include "support/children.h"

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <filesystem>
#include <stdexcept>

#include "platform/process_guard.h"
#include "support/sandbox.h"

namespace ravlo::test {

platform::Child start_sh(const std::string& script, platform::ExitWatch::Kind watch) {
  auto child = platform::spawn({"/bin/sh", "-c", script}, {}, watch);
  // When spawn fails, the test is marked failed and an empty Child is returned, so the caller
  // carries on with nothing started.
  if (!child) ADD_FAILURE() << "spawn failed: " << child.error().message;
  return child ? std::move(*child) : platform::Child();
}

bool is_reaped(pid_t pid) {
  siginfo_t info{};
  // waitid fails with ECHILD only when `pid` is not our child. A running child or a zombie makes
  // it succeed, and WNOWAIT keeps the zombie.
  return ::waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT) != 0 &&
         errno == ECHILD;
}

bool has_no_children() {
  siginfo_t info{};
  return ::waitid(P_ALL, 0, &info, WEXITED | WNOHANG | WNOWAIT) != 0 && errno == ECHILD;
}

::testing::AssertionResult ended(pid_t pid) {
  return wait_until(
      [pid] {
        std::string stat = read_all("/proc/" + std::to_string(pid) + "/stat");
        // The state letter sits two characters after the last ") ". For "42 (a) b) Z 1", that
        // gives "Z".
        auto state = stat.rfind(") ");  // the name in parentheses may hold anything
        // An empty read means /proc holds no such process, which counts as ended.
        return stat.empty() || (state != std::string::npos && stat.substr(state + 2, 1) == "Z");
      },
      "process " + std::to_string(pid) + " to end");
}

std::vector<pid_t> processes_with_env(const std::string& entry) {
  std::vector<pid_t> found;
  std::error_code ec;
  for (const auto& dir : std::filesystem::directory_iterator("/proc", ec)) {
    std::string name = dir.path().filename().string();
    pid_t pid = 0;
    auto [end, error] = std::from_chars(name.data(), name.data() + name.size(), pid);
    // Only names made wholly of digits are pids. "self" and "42x" are skipped.
    if (error != std::errc() || end != name.data() + name.size()) continue;
    // NAME=VALUE entries, each ended by a NUL; a zombie's is empty.
    std::string environ = '\0' + read_all(dir.path().string() + "/environ");
    if (environ.find('\0' + entry + '\0') != std::string::npos) found.push_back(pid);
  }
  return found;
}

pid_t read_pid_file(const std::string& path) {
  std::string text;
  // Waiting for the line feed keeps a half-written file from being parsed.
  auto written = wait_until([&] { return (text = read_all(path)).ends_with('\n'); },
                            "a child to write its pid file " + path);
  if (!written) throw std::runtime_error(written.message());
  pid_t pid = 0;
  auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), pid);
  // The number must run right up to the final line feed, so "12 \n", "12x\n", "0\n" and a bare
  // "\n" all throw.
  if (error != std::errc() || pid <= 0 || end != text.data() + text.size() - 1)
    throw std::runtime_error("the pid file " + path + " holds no pid: \"" + text + "\"");
  return pid;
}

::testing::AssertionResult ends_in_child(const std::function<bool()>& body, std::string_view what) {
  pid_t pid = ::fork();
  if (pid < 0) return ::testing::AssertionFailure() << "could not fork for " << what;
  // The child leaves through _exit, so it runs none of the test process's exit handlers. It exits
  // 0 when `body` gave true and 1 otherwise.
  if (pid == 0) ::_exit(body() ? 0 : 1);
  int status = 0;
  auto ended = wait_until([&] { return ::waitpid(pid, &status, WNOHANG) == pid; }, what);
  // On time-out the child is killed and reaped so that no zombie is left, and the wait's failure
  // becomes the result.
  if (!ended) {
    ::kill(pid, SIGKILL);
    ::waitpid(pid, &status, 0);
    return ended;
  }
  if (WIFEXITED(status) && WEXITSTATUS(status) == 0) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure()
         << what << " ended, but not well (wait status " << status << ")";
}

void ChildTest::SetUpTestSuite() { platform::install_process_guards(); }

}  // namespace ravlo::test
