/*
 * Wires a started child into a session: standard input kept non-blocking for whole writes,
 * standard output non-blocking under a line reader, standard error handed to a drain thread. Each
 * way of ending closes our pipe ends, reaps the child, then stops the drain, in that order.
 */
#include "platform/child_session.h"

#include <cerrno>

#include "platform/fs.h"

namespace ravlo::platform {

Result<ChildSession> ChildSession::start(Child child) {
  ChildSession session;
  session.pid_ = child.pid();
  session.in_ = std::move(child.in());
  if (session.in_) set_nonblocking(session.in_.get());
  if (child.out()) set_nonblocking(child.out().get());
  session.reader_ = LineReader(std::move(child.out()));
  auto drain = Drain::start(std::move(child.err()));
  // Moved in before the drain is checked, so that a failed drain start can still kill and reap the
  // child through the session.
  session.child_ = std::move(child);
  if (!drain) {
    session.kill_and_reap();
    return fail(drain.error());
  }
  session.drain_ = std::move(*drain);
  return session;
}

ChildSession& ChildSession::operator=(ChildSession&& other) noexcept {
  if (this != &other) {
    // The session being replaced is ended first, so its child is reaped rather than left running.
    abandon();
    child_ = std::move(other.child_);
    pid_ = other.pid_;
    in_ = std::move(other.in_);
    reader_ = std::move(other.reader_);
    drain_ = std::move(other.drain_);
  }
  return *this;
}

IoResult<void> ChildSession::write(std::string_view bytes, Deadline deadline) {
  if (!in_) return std::unexpected(IoError::os(EPIPE));
  return write_all(in_.get(), bytes, deadline);
}

void ChildSession::close_streams() {
  in_.reset();
  reader_.close();
}

void ChildSession::kill_and_reap() {
  close_streams();
  child_.kill_and_reap();
  drain_.stop();
}

void ChildSession::abandon() {
  close_streams();
  child_.terminate_and_reap(kAbandonGrace);
  drain_.stop();
}

}  // namespace ravlo::platform
