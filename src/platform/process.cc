#include "platform/process.h"

#include <fcntl.h>
#include <fmt/format.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <utility>

#include "platform/child_env.h"
#include "platform/child_groups.h"
#include "platform/fs.h"
#include "platform/stream_io.h"

extern char** environ;

namespace ravlo::platform {
namespace {

struct Pipe {
  Fd read, write;
};

// Close-on-exec, so that concurrent children never inherit each other's pipes, and above the
// standard descriptors: a dup2 of a descriptor onto itself would keep close-on-exec set.
Result<Pipe> make_pipe() {
  int ends[2];
  if (::pipe2(ends, O_CLOEXEC) != 0) return fail(os_error(errno));
  Pipe pipe{Fd(ends[0]), Fd(ends[1])};
  for (Fd* end : {&pipe.read, &pipe.write}) {
    if (end->get() > STDERR_FILENO) continue;
    int moved = ::fcntl(end->get(), F_DUPFD_CLOEXEC, STDERR_FILENO + 1);
    if (moved < 0) return fail(os_error(errno));
    end->reset(moved);
  }
  return pipe;
}

Result<void> check_spawn_texts(const std::vector<std::string>& argv, const EnvMap& env) {
  if (argv.empty()) return fail("empty argument vector");
  for (const auto& arg : argv)
    if (arg.find('\0') != std::string::npos) return fail("an argument holds a NUL byte");
  for (const auto& [name, value] : env) {
    if (name.empty() || name.find_first_of(std::string_view("=\0", 2)) != std::string::npos)
      return fail(fmt::format("invalid environment variable name: {:?}", name));
    if (value.find('\0') != std::string::npos)
      return fail(fmt::format("environment variable {} holds a NUL byte", name));
  }
  return {};
}

// This process's environment (every entry, as it stands) with the entries of `env` on top.
std::vector<std::string> environment_block(const EnvMap& env) {
  std::vector<std::string> block;
  for (char** entry = environ; entry != nullptr && *entry != nullptr; ++entry) {
    std::string_view text(*entry);
    if (env.contains(std::string(text.substr(0, text.find('='))))) continue;
    block.emplace_back(text);
  }
  for (const auto& [name, value] : env) block.push_back(name + "=" + value);
  return block;
}

std::vector<char*> c_strings(const std::vector<std::string>& texts) {
  std::vector<char*> out;
  out.reserve(texts.size() + 1);
  for (const auto& text : texts) out.push_back(const_cast<char*>(text.c_str()));
  out.push_back(nullptr);
  return out;
}

// The spawn attributes and file actions, released on every path.
struct SpawnSetup {
  posix_spawn_file_actions_t actions;
  posix_spawnattr_t attr;
  SpawnSetup() {
    ::posix_spawn_file_actions_init(&actions);
    ::posix_spawnattr_init(&attr);
  }
  ~SpawnSetup() {
    ::posix_spawn_file_actions_destroy(&actions);
    ::posix_spawnattr_destroy(&attr);
  }
  SpawnSetup(const SpawnSetup&) = delete;
  SpawnSetup& operator=(const SpawnSetup&) = delete;
};

// The child gets the pipe ends as 0, 1 and 2, SIGPIPE and SIGXFSZ back at their defaults (we
// ignore them, and an ignored signal stays ignored across exec), no blocked signals, and a
// process group of its own.
int prepare(SpawnSetup& setup, const Pipe& in, const Pipe& out, const Pipe& err) {
  int rc = ::posix_spawn_file_actions_adddup2(&setup.actions, in.read.get(), STDIN_FILENO);
  if (rc == 0)
    rc = ::posix_spawn_file_actions_adddup2(&setup.actions, out.write.get(), STDOUT_FILENO);
  if (rc == 0)
    rc = ::posix_spawn_file_actions_adddup2(&setup.actions, err.write.get(), STDERR_FILENO);
  sigset_t defaults, mask;
  sigemptyset(&defaults);
  sigaddset(&defaults, SIGPIPE);
  sigaddset(&defaults, SIGXFSZ);
  sigemptyset(&mask);
  if (rc == 0) rc = ::posix_spawnattr_setsigdefault(&setup.attr, &defaults);
  if (rc == 0) rc = ::posix_spawnattr_setsigmask(&setup.attr, &mask);
  if (rc == 0) rc = ::posix_spawnattr_setpgroup(&setup.attr, 0);
  if (rc == 0)
    rc = ::posix_spawnattr_setflags(
        &setup.attr, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETPGROUP);
  return rc;
}

}  // namespace

std::expected<Child, SpawnError> spawn(const std::vector<std::string>& argv, const EnvMap& env,
                                       ExitWatch::Kind watch) {
  auto failed = [](std::string message) {
    return std::unexpected(SpawnError{false, std::move(message)});
  };
  if (auto checked = check_spawn_texts(argv, env); !checked) return failed(checked.error());
  auto in = make_pipe();
  if (!in) return failed(in.error());
  auto out = make_pipe();
  if (!out) return failed(out.error());
  auto err = make_pipe();
  if (!err) return failed(err.error());

  SpawnSetup setup;
  if (int rc = prepare(setup, *in, *out, *err); rc != 0) return failed(os_error(rc));
  auto args = c_strings(argv);
  auto block = environment_block(env);
  auto envp = c_strings(block);
  pid_t pid = -1;
  EndingSignalsBlocked blocked;  // until the new group is tracked
  int rc = ::posix_spawnp(&pid, args[0], &setup.actions, &setup.attr, args.data(), envp.data());
  // The search reports EACCES for a PATH folder it may not enter: a name that is nowhere on
  // PATH is not found, as a shell says.
  if (rc == EACCES && argv[0].find('/') == std::string::npos && !path_holds_file(argv[0]))
    rc = ENOENT;
  if (rc != 0) return std::unexpected(SpawnError{rc == ENOENT, os_error(rc)});
  track_child_group(pid);

  Child child;
  child.pid_ = pid;
  child.in_ = std::move(in->write);
  child.out_ = std::move(out->read);
  child.err_ = std::move(err->read);
  auto exit_watch = ExitWatch::open(pid, watch);
  if (!exit_watch)
    return failed(exit_watch.error());  // `child` is killed and reaped on the way out
  child.watch_ = std::move(*exit_watch);
  return child;
}

Child::Child(Child&& other) noexcept
    : pid_(std::exchange(other.pid_, -1)),
      reaped_(other.reaped_),
      status_(std::move(other.status_)),
      watch_(std::move(other.watch_)),
      in_(std::move(other.in_)),
      out_(std::move(other.out_)),
      err_(std::move(other.err_)) {}

Child& Child::operator=(Child&& other) noexcept {
  if (this != &other) {
    kill_and_reap();
    pid_ = std::exchange(other.pid_, -1);
    reaped_ = other.reaped_;
    status_ = std::move(other.status_);
    watch_ = std::move(other.watch_);
    in_ = std::move(other.in_);
    out_ = std::move(other.out_);
    err_ = std::move(other.err_);
  }
  return *this;
}

Child::~Child() { kill_and_reap(); }

Result<int> Child::wait() {
  if (reaped()) return status_;
  watch_.settle();
  // Exited but not yet reaped, its group id can belong to nobody else while it is untracked.
  siginfo_t info{};
  while (::waitid(P_PID, static_cast<id_t>(pid_), &info, WEXITED | WNOWAIT) != 0 && errno == EINTR) {
  }
  untrack_child_group(pid_);
  int wait_status = 0;
  pid_t r;
  do r = ::waitpid(pid_, &wait_status, 0);
  while (r < 0 && errno == EINTR);
  int wait_errno = errno;
  reaped_ = true;  // even a failed wait: the pid must never be signalled again
  watch_ = ExitWatch();
  status_ =
      r < 0 ? Result<int>(fail(os_error(wait_errno))) : Result<int>(exit_status_of(wait_status));
  return status_;
}

void Child::kill_and_reap() {
  if (reaped()) return;
  ::kill(-pid_, SIGKILL);  // its group: what it started goes with it
  ::kill(pid_, SIGKILL);   // and the child, should it have left that group
  (void)wait();
}

void Child::terminate_and_reap(std::chrono::milliseconds grace) {
  if (reaped()) return;
  if (::kill(-pid_, SIGTERM) != 0) ::kill(pid_, SIGTERM);
  (void)wait_until_ready(exit_fd(), POLLIN, now_instant() + grace);
  kill_and_reap();
}

int exit_status_of(int wait_status) {
  if (WIFEXITED(wait_status)) return WEXITSTATUS(wait_status);
  if (WIFSIGNALED(wait_status)) return -WTERMSIG(wait_status);
  return wait_status;
}

}  // namespace ravlo::platform
