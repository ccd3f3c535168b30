#include "platform/child_session.h"

#include <unistd.h>

#include <cerrno>
#include <system_error>
#include <thread>

#include "platform/child_groups.h"
#include "platform/fs.h"

namespace ravlo::platform {
namespace {

void discard_to_end(Fd fd) {
  char chunk[16 * 1024];
  for (;;) {
    ssize_t n = ::read(fd.get(), chunk, sizeof chunk);
    if (n == 0 || (n < 0 && errno != EINTR)) return;
  }
}

}  // namespace

Result<ChildSession> ChildSession::start(Child child) {
  ChildSession session;
  session.pid_ = child.pid();
  session.in_ = std::move(child.in());
  if (session.in_) set_nonblocking(session.in_.get());
  if (child.out()) set_nonblocking(child.out().get());
  session.reader_ = LineReader(std::move(child.out()));
  Fd err = std::move(child.err());
  session.child_ = std::move(child);
  try {
    EndingSignalsBlocked blocked;  // for good, in the thread: they are the main thread's to handle
    std::thread(discard_to_end, std::move(err)).detach();
  } catch (const std::system_error& e) {
    session.kill_and_reap();
    return fail(e.what());
  }
  return session;
}

ChildSession& ChildSession::operator=(ChildSession&& other) noexcept {
  if (this != &other) {
    abandon();
    child_ = std::move(other.child_);
    pid_ = other.pid_;
    in_ = std::move(other.in_);
    reader_ = std::move(other.reader_);
  }
  return *this;
}

IoResult<void> ChildSession::write(std::string_view bytes, Deadline deadline) {
  if (!in_) return std::unexpected(IoError{IoError::Kind::kOs, os_error(EPIPE)});
  return write_all_until(in_.get(), bytes, deadline);
}

void ChildSession::close_streams() {
  in_.reset();
  reader_.close();
}

void ChildSession::kill_and_reap() {
  close_streams();
  child_.kill_and_reap();
}

void ChildSession::abandon() {
  close_streams();
  child_.terminate_and_reap(kAbandonGrace);
}

}  // namespace ravlo::platform
