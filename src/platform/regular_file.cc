#include "platform/regular_file.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <thread>

#include "platform/trusted_owner.h"

namespace ravlo::platform {
namespace {

Result<Fd> failed(int errnum) { return fail(std::strerror(errnum)); }

Result<void> check(const struct stat& st, Owner owner) {
  if (S_ISLNK(st.st_mode)) return fail(std::strerror(ELOOP));  // O_PATH holds a link itself
  if (!S_ISREG(st.st_mode)) return fail(std::string(kNotRegularFile));
  if (owner == Owner::trusted && !is_trusted_owner(st.st_uid))
    return fail(untrusted_owner_text(st.st_uid));
  return {};
}

// Opened without waiting (O_NONBLOCK): a FIFO feeds nothing and blocks nothing. Then the
// descriptor blocks as usual.
Result<Fd> open_without_waiting(const PathAt& at, int flags, mode_t mode = 0) {
  Fd fd(::openat(at.folder, at.path.c_str(), flags | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, mode));
  if (!fd) return failed(errno);
  ::fcntl(fd.get(), F_SETFL, ::fcntl(fd.get(), F_GETFL) & ~O_NONBLOCK);
  return fd;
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
  if (auto checked = check(st, owner); !checked) return fail(checked.error());
  return fd;
}

// Without /proc the name is opened once more, and what it gives is used only when it is the
// file that was looked at. A lease on it, which a blocking open would wait out, is waited out
// here by asking again until its holder lets go (the kernel ends a lease within its break time).
Result<Fd> open_again_by_name(const PathAt& at, const struct stat& seen, int flags,
                              LastLink last_link) {
  const int by_name = flags | (last_link == LastLink::refuse ? O_NOFOLLOW : 0);
  for (;;) {
    Result<Fd> fd = open_without_waiting(at, by_name);
    if (!fd && fd.error() == std::strerror(EWOULDBLOCK)) {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
      continue;
    }
    if (!fd) return fd;
    struct stat now {};
    if (::fstat(fd->get(), &now) != 0) return failed(errno);
    if (now.st_dev != seen.st_dev || now.st_ino != seen.st_ino)
      return fail(std::string(kNotRegularFile));  // something else was put at the name
    return fd;
  }
}

}  // namespace

std::string untrusted_owner_text(unsigned uid) {
  return "owned by another user (uid " + std::to_string(uid) + ")";
}

std::string descriptor_link(int fd) { return "/proc/self/fd/" + std::to_string(fd); }

Result<Fd> reopen(const Fd& held, int flags) {
  Fd fd(::open(descriptor_link(held.get()).c_str(), flags | O_CLOEXEC));
  if (!fd) return failed(errno);
  return fd;
}

Result<Fd> open_regular_file(const PathAt& at, int flags, LastLink last_link, Owner owner) {
  const int look = O_PATH | O_CLOEXEC | (last_link == LastLink::refuse ? O_NOFOLLOW : 0);
  // Another user's link may lead anywhere: what it leads to is not taken either.
  if (owner == Owner::trusted && last_link == LastLink::follow)
    if (auto link_owner = untrusted_entry_owner(at.folder, at.path))
      return fail(untrusted_owner_text(*link_owner));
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
    if (auto checked = check(st, owner); !checked) return fail(checked.error());
    const int open_flags = flags & ~(O_CREAT | O_EXCL);
    Result<Fd> opened = reopen(held, open_flags);
    if (!opened && opened.error() == std::strerror(ENOENT))  // no /proc: the held entry exists
      return open_again_by_name(at, st, open_flags, last_link);
    return opened;
  }
}

}  // namespace ravlo::platform
