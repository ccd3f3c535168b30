#include "platform/child_session.h"

#include <unistd.h>

#include <cerrno>
#include <condition_variable>
#include <mutex>
#include <system_error>
#include <thread>

#include "platform/fs.h"

namespace ravlo::platform {

// What the session and its drain thread share. The child is reaped under the mutex, by the
// session (killed) or, once the session has let go of it, by the drain thread.
struct ChildSession::Shared {
  std::mutex mutex;
  std::condition_variable settled;
  Child child;
  bool abandoned = false;
};

namespace {

void discard_to_end(const Fd& fd) {
  char chunk[16 * 1024];
  for (;;) {
    ssize_t n = ::read(fd.get(), chunk, sizeof chunk);
    if (n == 0 || (n < 0 && errno != EINTR)) return;
  }
}

}  // namespace

void ChildSession::drain_then_reap(std::shared_ptr<Shared> shared, Fd err) {
  discard_to_end(err);
  err.reset();
  std::unique_lock lock(shared->mutex);
  shared->settled.wait(lock, [&] { return shared->abandoned || shared->child.reaped(); });
  (void)shared->child.wait();  // the only wait unless the session killed it
}

Result<ChildSession> ChildSession::start(Child child) {
  ChildSession session;
  session.pid_ = child.pid();
  session.in_ = std::move(child.in());
  if (session.in_) set_nonblocking(session.in_.get());
  if (child.out()) set_nonblocking(child.out().get());
  session.reader_ = LineReader(std::move(child.out()));
  Fd err = std::move(child.err());
  session.shared_ = std::make_shared<Shared>();
  session.shared_->child = std::move(child);
  try {
    std::thread(drain_then_reap, session.shared_, std::move(err)).detach();
  } catch (const std::system_error& e) {
    session.kill_and_reap();
    return fail(e.what());
  }
  return session;
}

ChildSession& ChildSession::operator=(ChildSession&& other) noexcept {
  if (this != &other) {
    abandon();
    shared_ = std::move(other.shared_);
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
  if (!shared_) return;
  close_streams();
  {
    std::lock_guard lock(shared_->mutex);
    shared_->child.kill_and_reap();
  }
  shared_->settled.notify_all();
  shared_.reset();
}

void ChildSession::abandon() {
  if (!shared_) return;
  close_streams();
  {
    std::lock_guard lock(shared_->mutex);
    shared_->abandoned = true;
  }
  shared_->settled.notify_all();
  shared_.reset();
}

}  // namespace ravlo::platform
