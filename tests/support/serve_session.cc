/*
 * Runs a child with both standard streams on nonblocking pipes and standard error in a scratch
 * file, and drives it without threads. pump is the single poll round under every wait: it reads
 * whatever output is ready into buffer_ and, when asked, writes part of a pending request. send
 * and next_line loop over pump and restart their deadline whenever bytes move, so only a stall
 * times out, not total time. finish closes input, drains output, then reaps the child or kills its
 * process group.
 */
#include "support/serve_session.h"

#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace ravlo::test {
namespace {

using Clock = std::chrono::steady_clock;

void close_fd(int& fd) {
  if (fd >= 0) ::close(fd);
  fd = -1;
}

int ms_until(Clock::time_point deadline) {
  auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
  // Clamped at zero so an expired deadline gives poll an immediate check; a negative timeout would
  // make poll wait forever.
  return left.count() < 0 ? 0 : static_cast<int>(left.count());
}

}  // namespace

// SIGPIPE is ignored for the whole test process, so a write to a child that closed its input fails
// with EPIPE, which pump answers by closing in_, instead of killing the test.
ServeSession::ServeSession(const Invocation& call) {
  ::signal(SIGPIPE, SIG_IGN);
  int in[2], out[2];
  if (::pipe2(in, O_CLOEXEC) != 0 || ::pipe2(out, O_CLOEXEC) != 0)
    throw std::runtime_error("pipe2 failed");
  int err = ::open(scratch_.file("stderr").c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  pid_ = start_process(call, in[0], out[1], err);
  ::close(in[0]);
  ::close(out[1]);
  ::close(err);
  // Only these two ends stay open here; the child's ends were closed above so that end of file is
  // seen once the child's copies close.
  in_ = in[1];
  out_ = out[0];
  ::fcntl(in_, F_SETFL, O_NONBLOCK);
  ::fcntl(out_, F_SETFL, O_NONBLOCK);
  // After a failed start both ends are closed, so send and next_line return at once instead of
  // waiting out a deadline.
  if (pid_ < 0) {
    close_fd(in_);
    close_fd(out_);
  }
}

ServeSession::~ServeSession() {
  close_fd(in_);
  close_fd(out_);
  // A negative pid sends SIGKILL to the process group whose id is pid_, then the child is reaped.
  if (pid_ > 0 && !exited_) {
    ::kill(-pid_, SIGKILL);
    (void)wait_status(pid_);
  }
}

bool ServeSession::pump(int timeout_ms, std::string_view* pending) {
  bool writing = pending != nullptr && in_ >= 0 && !pending->empty();
  std::array<pollfd, 2> fds{{{out_, POLLIN, 0}, {writing ? in_ : -1, POLLOUT, 0}}};
  if (::poll(fds.data(), fds.size(), timeout_ms) <= 0) return false;
  bool moved = false;
  // POLLHUP and POLLERR also lead to a read, whose 0 or error result closes out_, so the end of
  // output is noticed.
  if (fds[0].revents & (POLLIN | POLLHUP | POLLERR)) {
    char chunk[1 << 16];
    ssize_t got = ::read(out_, chunk, sizeof chunk);
    if (got > 0) {
      buffer_.append(chunk, static_cast<std::size_t>(got));
      moved = true;
    } else if (got == 0 || (errno != EINTR && errno != EAGAIN))
      close_fd(out_);
  }
  if (writing && (fds[1].revents & (POLLOUT | POLLERR | POLLHUP))) {
    ssize_t put = ::write(in_, pending->data(), pending->size());
    if (put > 0) {
      pending->remove_prefix(static_cast<std::size_t>(put));
      moved = true;
    } else if (put < 0 && errno != EINTR && errno != EAGAIN)
      close_fd(in_);
  }
  return moved;
}

bool ServeSession::send(std::string_view bytes) {
  auto deadline = Clock::now() + kHangGuard;
  while (!bytes.empty() && in_ >= 0 && Clock::now() < deadline)
    if (pump(ms_until(deadline), &bytes)) deadline = Clock::now() + kHangGuard;
  return bytes.empty();
}

std::optional<std::string> ServeSession::next_line(std::chrono::milliseconds limit) {
  auto deadline = Clock::now() + limit;
  // Remembers how far the buffer was already searched, so each new chunk is scanned only from
  // where the last search stopped.
  std::size_t scanned = 0;
  for (;;) {
    std::size_t end = buffer_.find('\n', scanned);
    if (end != std::string::npos) {
      std::string line = buffer_.substr(0, end);
      buffer_.erase(0, end + 1);
      return line;
    }
    scanned = buffer_.size();
    if (out_ < 0 || Clock::now() >= deadline) return std::nullopt;
    if (pump(ms_until(deadline), nullptr)) deadline = Clock::now() + limit;
  }
}

std::string ServeSession::request(std::string_view line) {
  std::string text(line);
  text += '\n';
  EXPECT_TRUE(send(text)) << "the server stopped reading at: " << line;
  auto answer = next_line();
  // A closed out_ means the output ended; otherwise the deadline ran out with nothing new.
  if (!answer && out_ < 0)
    ADD_FAILURE() << "the output ended with no answer to: " << line.substr(0, 300);
  else if (!answer)
    ADD_FAILURE() << "no answer (nothing came for " << kHangGuard.count()
                  << " s) to: " << line.substr(0, 300);
  return answer.value_or("");
}

void ServeSession::close_input() { close_fd(in_); }

void ServeSession::close_output() { close_fd(out_); }

int ServeSession::finish(std::chrono::milliseconds limit) {
  close_input();
  auto deadline = Clock::now() + limit;
  while (out_ >= 0 && Clock::now() < deadline) pump(ms_until(deadline), nullptr);
  if (pid_ < 0) return -1;
  for (;;) {
    int raw = 0;
    pid_t got = ::waitpid(pid_, &raw, WNOHANG);
    if (got == pid_) {
      exited_ = true;
      if (WIFEXITED(raw)) return WEXITSTATUS(raw);
      // A child ended by a signal gives the negated signal number, e.g. -9 for SIGKILL, which no
      // exit status 0 to 255 can collide with.
      return WIFSIGNALED(raw) ? -WTERMSIG(raw) : -1;
    }
    if (Clock::now() >= deadline) {
      ADD_FAILURE() << "the server did not end within " << limit.count() << " ms";
      ::kill(-pid_, SIGKILL);
      exited_ = true;
      return wait_status(pid_);
    }
    ::usleep(2000);
  }
}

std::string ServeSession::err() const { return read_all(scratch_.file("stderr")); }

std::size_t open_descriptors(pid_t pid) {
  std::size_t count = 0;
  for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator(
           "/proc/" + std::to_string(pid) + "/fd"))
    ++count;
  return count;
}

std::size_t child_processes(pid_t pid) {
  std::size_t count = 0;
  for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
    std::string name = entry.path().filename().string();
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    std::ifstream stat(entry.path() / "stat");
    std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
    // pid (comm) state ppid ...: the command may hold blanks and parentheses.
    std::size_t close = text.rfind(')');
    if (close == std::string::npos) continue;
    std::istringstream rest(text.substr(close + 1));
    std::string state;
    long parent = 0;
    if (rest >> state >> parent && parent == pid) ++count;
  }
  return count;
}

std::size_t resident_kib(pid_t pid) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  while (std::getline(status, line))
    if (line.starts_with("VmRSS:")) return std::stoul(line.substr(6));
  // A status file that cannot be read, or has no VmRSS line, gives 0.
  return 0;
}

}  // namespace ravlo::test
