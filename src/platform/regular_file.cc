#include "platform/regular_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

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

// A missing file, made here. Where links are refused, O_EXCL makes it new or fails, so nothing
// that appeared meanwhile is opened; where they are followed, a dangling link's target is
// made, and what was opened is looked at before it is used.
Result<Fd> create(const std::string& path, int flags, LastLink last_link, Owner owner) {
  const bool refuse = last_link == LastLink::refuse;
  Fd fd(::open(path.c_str(), flags | O_NOCTTY | O_CLOEXEC | (refuse ? O_EXCL : O_NONBLOCK), 0666));
  if (!fd) return failed(errno);
  if (refuse) return fd;
  struct stat st {};
  if (::fstat(fd.get(), &st) != 0) return failed(errno);
  if (auto checked = check(st, owner); !checked) return fail(checked.error());
  ::fcntl(fd.get(), F_SETFL, ::fcntl(fd.get(), F_GETFL) & ~O_NONBLOCK);
  return fd;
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

Result<Fd> open_regular_file(const std::string& path, int flags, LastLink last_link, Owner owner) {
  const int look = O_PATH | O_CLOEXEC | (last_link == LastLink::refuse ? O_NOFOLLOW : 0);
  // A file made by someone else between our look and our making it is looked at again.
  for (int tries = 0;; ++tries) {
    Fd held(::open(path.c_str(), look));
    if (!held) {
      if (errno != ENOENT || (flags & O_CREAT) == 0) return failed(errno);
      Result<Fd> made = create(path, flags, last_link, owner);
      if (!made && made.error() == std::strerror(EEXIST) && tries < 2) continue;
      return made;
    }
    struct stat st {};
    if (::fstat(held.get(), &st) != 0) return failed(errno);
    if (auto checked = check(st, owner); !checked) return fail(checked.error());
    return reopen(held, flags & ~(O_CREAT | O_EXCL));
  }
}

}  // namespace ravlo::platform
