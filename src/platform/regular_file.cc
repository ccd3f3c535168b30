#include "platform/regular_file.h"

#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>

#include "platform/interrupt_after.h"
#include "platform/path.h"
#include "platform/trusted_owner.h"

namespace ravlo::platform {
namespace {

// The kernel's default lease-break time is 45 s; by then a holder has lost its lease.
constexpr std::chrono::seconds kLeaseWait{50};

Result<Fd> failed(int errnum) { return fail(std::strerror(errnum)); }

// Opened without waiting (O_NONBLOCK): a FIFO feeds nothing and blocks nothing. Then the
// descriptor blocks as usual.
Result<Fd> open_without_waiting(const PathAt& at, int flags, mode_t mode = 0) {
  Fd fd(::openat(at.folder, at.path.c_str(), flags | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, mode));
  if (!fd) return failed(errno);
  ::fcntl(fd.get(), F_SETFL, ::fcntl(fd.get(), F_GETFL) & ~O_NONBLOCK);
  return fd;
}

// A blocking open, for a file under a lease: the kernel hands the file over once the holder
// lets go or its time is up, where asking again without waiting loses to a holder that takes
// the lease straight back. Bounded, for what may be put at the name meanwhile.
Result<Fd> open_waiting(const PathAt& at, int flags) {
  InterruptAfter bound(kLeaseWait);
  if (!bound.armed()) return failed(EWOULDBLOCK);
  for (;;) {
    Fd fd(::openat(at.folder, at.path.c_str(), flags | O_NOCTTY | O_CLOEXEC));
    if (fd) return fd;
    if (errno != EINTR || bound.passed()) return failed(errno);
  }
}

// A missing file, made here. Where links are refused, O_EXCL makes it new or fails, so nothing
// that appeared meanwhile is opened; where they are followed, a dangling link's target is
// made, and what was opened is looked at before it is used.
Result<Fd> create(const PathAt& at, int flags, LastLink last_link, Owner owner) {
  if (last_link == LastLink::refuse) {
    Fd fd(::openat(at.folder, at.path.c_str(), flags | O_EXCL | O_NOCTTY | O_CLOEXEC, 0666));
    if (!fd) return failed(errno);
    return fd;
  }
  Result<Fd> fd = open_without_waiting(at, flags, 0666);
  if (!fd) return fd;
  struct stat st {};
  if (::fstat(fd->get(), &st) != 0) return failed(errno);
  if (auto checked = check_regular_file(st, owner); !checked) return fail(checked.error());
  return fd;
}

// Without /proc the name is opened once more, and what it gives is used only when it is the
// file that was looked at.
Result<Fd> open_again_by_name(const PathAt& at, const struct stat& seen, int flags,
                              LastLink last_link) {
  const int by_name = flags | (last_link == LastLink::refuse ? O_NOFOLLOW : 0);
  Result<Fd> fd = open_without_waiting(at, by_name);
  if (!fd && fd.error() == std::strerror(EWOULDBLOCK)) fd = open_waiting(at, by_name);
  if (!fd) return fd;
  struct stat now {};
  if (::fstat(fd->get(), &now) != 0) return failed(errno);
  if (now.st_dev != seen.st_dev || now.st_ino != seen.st_ino)
    return fail(std::string(kNotRegularFile));  // something else was put at the name
  return fd;
}

}  // namespace

std::string untrusted_owner_text(unsigned uid) {
  return "owned by another user (uid " + std::to_string(uid) + ")";
}

Owner owner_in(const PathAt& at, Owner owner) {
  if (owner == Owner::ours) return owner;  // nothing to raise: no look at the folder
  const std::string folder = parent(at.path).value_or("");
  struct stat st {};
  if (::fstatat(at.folder, folder.empty() ? "." : folder.c_str(), &st, 0) == 0 &&
      (st.st_mode & S_IWOTH) != 0)
    return Owner::ours;
  return owner;
}

Result<void> check_regular_file(const struct stat& st, Owner owner) {
  if (S_ISLNK(st.st_mode)) return fail(std::strerror(ELOOP));  // O_PATH holds a link itself
  if (!S_ISREG(st.st_mode)) return fail(std::string(kNotRegularFile));
  if (owner != Owner::anyone && !is_trusted_owner(st.st_uid))
    return fail(untrusted_owner_text(st.st_uid));
  if (owner == Owner::ours && st.st_nlink > 1) return fail(std::string(kOtherLinks));
  return {};
}

std::string descriptor_link(int fd) { return "/proc/self/fd/" + std::to_string(fd); }

Result<Fd> reopen(const Fd& held, int flags) {
  Fd fd(::open(descriptor_link(held.get()).c_str(), flags | O_CLOEXEC));
  if (!fd) return failed(errno);
  return fd;
}

Result<Fd> open_looked(const Fd& held, const struct stat& st, const PathAt& at, int flags,
                       LastLink last_link) {
  flags &= ~(O_CREAT | O_EXCL);
  Result<Fd> opened = reopen(held, flags);
  if (!opened && opened.error() == std::strerror(ENOENT))  // no /proc: the held entry exists
    return open_again_by_name(at, st, flags, last_link);
  return opened;
}

Result<Fd> open_regular_file(const PathAt& at, int flags, LastLink last_link, Owner owner) {
  const bool refuse = last_link == LastLink::refuse;
  if (refuse) owner = owner_in(at, owner);
  const int look = O_PATH | O_CLOEXEC | (refuse ? O_NOFOLLOW : 0);
  // A file made by someone else between our look and our making it is looked at again.
  for (int tries = 0;; ++tries) {
    Fd held(::openat(at.folder, at.path.c_str(), look));
    if (!held) {
      if (errno != ENOENT || (flags & O_CREAT) == 0) return failed(errno);
      Result<Fd> made = create(at, flags, last_link, owner);
      if (!made && made.error() == std::strerror(EEXIST) && tries < 2) continue;
      return made;
    }
    struct stat st {};
    if (::fstat(held.get(), &st) != 0) return failed(errno);
    if (auto checked = check_regular_file(st, owner); !checked) return fail(checked.error());
    return open_looked(held, st, at, flags, last_link);
  }
}

}  // namespace ravlo::platform
