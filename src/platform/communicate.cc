#include "platform/communicate.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/uio.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdint>
#include <functional>

#include "platform/buffer.h"
#include "platform/fs.h"
#include "platform/prefault.h"
#include "platform/stream_io.h"
#include "util/utf8.h"

namespace ravlo::platform {
namespace {

constexpr std::size_t kReadChunk = 64 * 1024;
// Large inputs move through wider pipes: fewer wake-ups per byte. Only then, because every
// pipe widened counts against the user's pipe-memory limit.
constexpr std::size_t kWidePipeInput = 1 << 20;
constexpr int kWidePipeBytes = 1 << 20;
// Reads what the pipe holds into `buffer`: straight into its spare capacity when there is
// enough of it, else through a chunk, so that a buffer reserved to the exact size does not
// grow for the final end-of-stream read. False when the stream has ended (end of stream or a
// read error).
bool append_available(int fd, std::string& buffer, const std::function<void()>& before_move = {}) {
  std::size_t size = buffer.size(), spare = buffer.capacity() - size;
  ssize_t n = 0;
  int read_errno = 0;
  if (spare >= kReadChunk) {
    buffer.resize_and_overwrite(buffer.capacity(), [&](char* data, std::size_t) {
      n = ::read(fd, data + size, spare);  // a pipe gives at most what it holds
      read_errno = errno;
      return size + static_cast<std::size_t>(n > 0 ? n : 0);
    });
  } else {
    char chunk[kReadChunk];
    n = ::read(fd, chunk, sizeof chunk);
    read_errno = errno;
    if (n > 0) {
      auto got = static_cast<std::size_t>(n);
      if (got > spare) {
        if (before_move) before_move();
        reserve_text(buffer, std::max(size + got, 2 * buffer.capacity()));
      }
      buffer.append(chunk, got);
    }
  }
  return n > 0 || (n < 0 && (read_errno == EAGAIN || read_errno == EINTR));
}

// A large input goes into the pipe by reference: the pipe holds the input's pages rather than
// copies of them, which saves copying it once and keeps the pipe's lock free for the child's
// reads. All but its last `copied_tail` bytes: those go in as copies, and when they are a whole
// pipeful the pipe can take the last of them only once every page it referenced has been read.
// So no reference outlives the writing, even when a process other than the child (one it
// started) keeps reading the input after the child has ended and the caller has reused the
// storage.
ssize_t put(int fd, std::string_view rest, std::size_t copied_tail) {
  if (rest.size() > copied_tail) {
    iovec pages{const_cast<char*>(rest.data()), rest.size() - copied_tail};
    ssize_t n = ::vmsplice(fd, &pages, 1, SPLICE_F_NONBLOCK);
    if (n >= 0 || errno == EAGAIN || errno == EINTR || errno == EPIPE) return n;
  }
  return ::write(fd, rest.data(), rest.size());  // the pipe takes what fits
}

// Writes what the pipe takes of `rest` but its last `held` bytes; false when the writing is
// over (all written, or an error).
bool write_some(int fd, std::string_view& rest, std::size_t copied_tail, std::size_t held) {
  if (rest.size() <= held) return false;  // polled for nothing but an error: the reader is gone
  ssize_t n = put(fd, rest.substr(0, rest.size() - held), copied_tail - held);
  if (n > 0)
    rest.remove_prefix(static_cast<std::size_t>(n));
  else if (n < 0 && (errno == EAGAIN || errno == EINTR))
    return true;
  else
    return false;
  return !rest.empty();
}

CommandOutput abandon(Child& child, Result<int> status, bool timed_out) {
  child.in().reset();
  child.out().reset();
  child.err().reset();
  child.kill_and_reap();
  CommandOutput result;
  result.timed_out = timed_out;
  result.status = std::move(status);
  return result;
}

}  // namespace

CommandOutput communicate(Child& child, std::string_view input, Deadline deadline,
                          std::string out_buffer, FillWatch* watch, InputGate* gate) {
  CommandOutput result;
  result.out = std::move(out_buffer);
  result.out.clear();
  std::string_view rest = input;
  if (rest.empty()) child.in().reset();
  for (Fd* fd : {&child.in(), &child.out(), &child.err()})
    if (*fd) set_nonblocking(fd->get());
  std::size_t copied_tail = input.size();  // all of a small input
  if (input.size() >= kWidePipeInput) {
    if (child.in()) {
      ::fcntl(child.in().get(), F_SETPIPE_SZ, kWidePipeBytes);
      int pipeful = ::fcntl(child.in().get(), F_GETPIPE_SZ);
      if (pipeful > 0) copied_tail = std::min(input.size(), static_cast<std::size_t>(pipeful));
    }
    if (child.out()) ::fcntl(child.out().get(), F_SETPIPE_SZ, kWidePipeBytes);
  }
  std::optional<Prefault> prefault;
  if (result.out.capacity() < input.size()) {
    reserve_text(result.out, input.size());  // a filter's output is about its input's size
    if (input.size() >= kHugeBuffer) prefault.emplace(result.out.data(), result.out.capacity());
  }
  // What reads the output's storage stops before it is freed (the watch: unless it is handed
  // back), by these calls, whatever the order of the locals.
  auto stop_readers = [&](bool handed_back) {
    prefault.reset();
    if (watch && !handed_back) watch->moving();
  };
  auto give_up = [&](Result<int> status, bool timed_out) {
    stop_readers(false);
    return abandon(child, std::move(status), timed_out);
  };

  util::Utf8Progress out_check;
  // Reaped only once its streams are done too: until then its group id stays ours, so that a
  // time-out can still end what it started.
  bool exited = false;
  bool gated = gate != nullptr && !rest.empty();
  enum { kIn, kOut, kErr, kExit, kGate };
  try {
    for (;;) {
      const std::size_t held = gated ? 1 : 0;
      const bool waits = child.in() && rest.size() <= held;  // for the gate alone
      std::array<pollfd, 5> polled{{{child.in().get(), static_cast<short>(waits ? 0 : POLLOUT), 0},
                                    {child.out().get(), POLLIN, 0},
                                    {child.err().get(), POLLIN, 0},
                                    {exited ? -1 : child.exit_fd(), POLLIN, 0},
                                    {gated && child.in() ? gate->ready_fd() : -1, POLLIN, 0}}};
      bool busy = false;
      for (const auto& entry : polled)
        busy = busy || entry.fd >= 0;  // negative entries are skipped
      if (!busy) break;
      if (deadline && now_instant() >= *deadline) return give_up(0, true);

      int n = ::poll(polled.data(), polled.size(), poll_timeout_ms(deadline));
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) return give_up(fail(os_error(errno)), false);

      auto ready = [&](int slot) { return polled[slot].fd >= 0 && polled[slot].revents != 0; };
      if (ready(kGate)) {
        gate->open();
        gated = false;
      } else if (ready(kIn) && !write_some(child.in().get(), rest, copied_tail, held)) {
        child.in().reset();
      }
      if (ready(kOut)) {
        auto tell = [&](auto event) {
          for (FillWatch* each : {static_cast<FillWatch*>(prefault ? &*prefault : nullptr), watch})
            if (each) event(*each);
        };
        auto before_move = [&] { tell([](FillWatch& each) { each.moving(); }); };
        if (!append_available(child.out().get(), result.out, before_move)) child.out().reset();
        tell([&](FillWatch& each) { each.filled(result.out.data(), result.out.size()); });
        out_check.advance(result.out);
      }
      if (ready(kErr) && !append_available(child.err().get(), result.err)) child.err().reset();
      if (ready(kExit)) exited = true;
    }
  } catch (...) {  // out of memory
    stop_readers(false);
    throw;
  }
  result.status = child.wait();
  result.out_valid_utf8 = out_check.valid(result.out);
  stop_readers(true);
  return result;
}

}  // namespace ravlo::platform
