/*
 * Starts a program with posix_spawn in its own process group, with an exact argv, environment and
 * working folder. It feeds the program's input and collects both outputs through pipes and poll
 * until both close or a deadline passes. run_binary ties the steps together: it makes the pipes,
 * starts the child, closes the parent's copies of the child's ends, pumps, kills the group on
 * time-out and waits for the status. ravlo_invocation and run_ravlo build a call with the base
 * environment and a home folder inside the test folder.
 */
#include "support/run_binary.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>

#include "platform/env.h"

namespace ravlo::test {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// Setting the descriptor to -1 makes a second close do nothing, which pump and the Pipe destructor
// rely on.
void close_fd(int& fd) {
  if (fd >= 0) ::close(fd);
  fd = -1;
}

struct Pipe {
  int read = -1, write = -1;
  Pipe() {
    int fds[2];
    // O_CLOEXEC keeps these ends out of the child. The only exception is the copies that dup2
    // places on 0 to 2, since those do not inherit the flag.
    if (::pipe2(fds, O_CLOEXEC) != 0) throw std::runtime_error("pipe2 failed");
    read = fds[0];
    write = fds[1];
  }
  ~Pipe() {
    close_fd(read);
    close_fd(write);
  }
  Pipe(const Pipe&) = delete;
  Pipe& operator=(const Pipe&) = delete;
};

// The pointers lead into `words`, so `words` must outlive the array unchanged. The trailing null
// ends the list, as exec requires.
std::vector<char*> c_strings(std::vector<std::string>& words) {
  std::vector<char*> out;
  for (auto& w : words) out.push_back(w.data());
  out.push_back(nullptr);
  return out;
}

}  // namespace

pid_t start_process(const Invocation& call, int stdin_fd, int stdout_fd, int stderr_fd) {
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, stdin_fd, STDIN_FILENO);
  posix_spawn_file_actions_adddup2(&actions, stdout_fd, STDOUT_FILENO);
  posix_spawn_file_actions_adddup2(&actions, stderr_fd, STDERR_FILENO);
  if (!call.cwd.empty()) posix_spawn_file_actions_addchdir_np(&actions, call.cwd.c_str());
  posix_spawnattr_t attr;
  posix_spawnattr_init(&attr);
  // Its own process group, so that a time-out also reaches the grandchildren.
  posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETPGROUP);
  // With POSIX_SPAWN_SETPGROUP, group 0 makes the child's pid its group id, so kill(-pid) reaches
  // everything left in that group.
  posix_spawnattr_setpgroup(&attr, 0);

  std::vector<std::string> argv{call.program};
  argv.insert(argv.end(), call.args.begin(), call.args.end());
  std::vector<std::string> envp;
  // `env` is the whole environment and nothing is inherited. An empty map gives the child no
  // variables.
  for (const auto& [name, value] : call.env) envp.push_back(name + "=" + value);
  auto c_argv = c_strings(argv), c_envp = c_strings(envp);
  pid_t pid = -1;
  // posix_spawn does not search PATH, so `program` must be a path.
  int rc = ::posix_spawn(&pid, call.program.c_str(), &actions, &attr, c_argv.data(), c_envp.data());
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attr);
  // posix_spawn returns its error number instead of setting errno, hence strerror(rc).
  if (rc != 0) {
    ADD_FAILURE() << "cannot start " << call.program << ": " << std::strerror(rc);
    return -1;
  }
  return pid;
}

namespace {

// Feeds the input and drains both outputs until both close or the deadline passes.
bool pump(int& in, int& out, int& err, std::string_view input, RunResult& result,
          Clock::time_point deadline) {
  std::size_t written = 0;
  // With no input, stdin is closed at once, so the child sees end of file.
  if (input.empty()) close_fd(in);
  while (out >= 0 || err >= 0) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
    if (left.count() <= 0) return false;
    // A closed descriptor is -1, and poll ignores it, so finished streams drop out without the
    // array being rebuilt.
    std::array<pollfd, 3> fds{{{out, POLLIN, 0}, {err, POLLIN, 0}, {in, POLLOUT, 0}}};
    int n = ::poll(fds.data(), fds.size(), static_cast<int>(left.count()));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return false;
    char chunk[65536];
    for (int i = 0; i < 2; ++i) {
      // POLLHUP is watched too, so a stream whose writer closed is read to its end of file.
      if (!(fds[i].revents & (POLLIN | POLLHUP | POLLERR))) continue;
      int& fd = i == 0 ? out : err;
      ssize_t got = ::read(fd, chunk, sizeof chunk);
      if (got > 0)
        (i == 0 ? result.out : result.err).append(chunk, static_cast<std::size_t>(got));
      else if (got == 0 || errno != EINTR)
        close_fd(fd);
    }
    // The input is fed from `written` onward, so a partial write resumes where it stopped. EAGAIN
    // on a full pipe keeps the stream open for the next round.
    if (fds[2].revents & (POLLOUT | POLLERR | POLLHUP)) {
      ssize_t put = ::write(in, input.data() + written, input.size() - written);
      if (put > 0) written += static_cast<std::size_t>(put);
      // Closing after the last byte gives the child end of file. A hard error such as EPIPE, from
      // a child that left, closes the stream as well.
      if ((put < 0 && errno != EINTR && errno != EAGAIN) || written == input.size()) close_fd(in);
    }
  }
  return true;
}

}  // namespace

int wait_status(pid_t pid) {
  int raw = 0;
  while (::waitpid(pid, &raw, 0) < 0 && errno == EINTR) {
  }
  if (WIFEXITED(raw)) return WEXITSTATUS(raw);
  // A child ended by SIGKILL, signal 9, gives -9.
  if (WIFSIGNALED(raw)) return -WTERMSIG(raw);
  return -1;
}

Environment base_environment(const std::string& home) {
  return {{"PATH", "/usr/local/bin:/usr/bin:/bin"}, {"HOME", home}};
}

RunResult run_binary(const Invocation& call) {
  ::signal(SIGPIPE, SIG_IGN);  // a child that leaves early must not end the test process
  RunResult result;
  Pipe in, out, err;
  // There is no O_CREAT, so the file must already exist.
  int file = call.stdout_file ? ::open(call.stdout_file->c_str(), O_WRONLY | O_CLOEXEC) : -1;
  if (call.stdout_file && file < 0) ADD_FAILURE() << "cannot open " << *call.stdout_file;
  // Closed before the start: a quick child must not find a reader that is still there.
  if (call.stdout_file || call.stdout_closed) close_fd(out.read);
  pid_t pid = start_process(call, in.read, file >= 0 ? file : out.write, err.write);
  close_fd(file);
  close_fd(in.read);
  close_fd(out.write);
  close_fd(err.write);
  // When the start fails, pid is -1, so there is no pump and status stays -1.
  if (pid > 0) {
    ::fcntl(in.write, F_SETFL, O_NONBLOCK);
    bool done = pump(in.write, out.read, err.read, call.stdin_text.value_or(""), result,
                     Clock::now() + call.time_limit);
    if (!done) {
      ::kill(-pid, SIGKILL);
      ADD_FAILURE() << call.program << " did not finish within " << call.time_limit.count()
                    << " ms";
    }
    // After a kill this wait reaps the child, so a hang ends with status -9.
    result.status = wait_status(pid);
  }
  return result;
}

Invocation ravlo_invocation(const TempDir& dir, std::vector<std::string> args) {
  std::string home = dir.path("home");
  fs::create_directories(home);
  // `program` keeps its default, RAVLO_BINARY.
  return Invocation{.args = std::move(args), .cwd = dir.path(), .env = base_environment(home)};
}

RunResult run_ravlo(const TempDir& dir, std::vector<std::string> args,
                    std::optional<std::string> stdin_text, const Environment& extra_env) {
  Invocation call = ravlo_invocation(dir, std::move(args));
  call.stdin_text = std::move(stdin_text);
  // An entry in `extra_env` replaces a base one of the same name, so a HOME given there wins.
  for (const auto& [name, value] : extra_env) call.env[name] = value;
  return run_binary(call);
}

std::optional<std::string> limitable_binary() {
#if defined(__SANITIZE_ADDRESS__)
  // An AddressSanitizer build gives the path in RAVLO_PLAIN_BINARY, or nothing when that variable
  // is unset.
  return platform::env_var("RAVLO_PLAIN_BINARY");
#else
  return RAVLO_BINARY;
#endif
}

}  // namespace ravlo::test
