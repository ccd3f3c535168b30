#include "platform/private_tree.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>
#include <memory>
#include <string_view>

#include "platform/fd.h"

namespace ravlo::platform {
namespace {

// Far beyond a package; a tree past them is refused rather than walked without end.
constexpr int kMaxDepth = 32;
constexpr int kMaxEntries = 10000;

bool owned_by(const struct stat& st, uid_t owner) { return st.st_uid == owner || st.st_uid == 0; }

bool others_may_write(const struct stat& st) { return (st.st_mode & (S_IWGRP | S_IWOTH)) != 0; }

// Someone who may write to a folder above could put another tree in the place of ours after
// the walk; in a sticky folder only the entry's owner (or the folder's) can move it.
bool safe_above(int folder, uid_t owner) {
  struct stat st {};
  return ::fstat(folder, &st) == 0 && S_ISDIR(st.st_mode) && owned_by(st, owner) &&
         (!others_may_write(st) || (st.st_mode & S_ISVTX) != 0);
}

bool safe_inside(const struct stat& st, uid_t owner) {
  return owned_by(st, owner) && !others_may_write(st);
}

Fd open_folder(int at, const char* name, int how) {
  return Fd(::openat(at, name, how | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
}

struct Walk {
  uid_t owner;
  int entries_left = kMaxEntries;
};

bool private_folder(Fd folder, int depth, Walk& walk) {
  struct stat st {};
  if (::fstat(folder.get(), &st) != 0 || !S_ISDIR(st.st_mode) || !safe_inside(st, walk.owner))
    return false;
  std::unique_ptr<DIR, int (*)(DIR*)> listing(::fdopendir(folder.get()), ::closedir);
  if (!listing) return false;
  folder.release();
  for (;;) {
    errno = 0;
    const dirent* entry = ::readdir(listing.get());
    if (entry == nullptr) return errno == 0;  // a listing cut short proves nothing
    const std::string_view name = entry->d_name;
    if (name == "." || name == "..") continue;
    if (--walk.entries_left < 0) return false;
    struct stat inner {};
    if (::fstatat(::dirfd(listing.get()), entry->d_name, &inner, AT_SYMLINK_NOFOLLOW) != 0)
      return false;
    if (S_ISDIR(inner.st_mode)) {
      if (depth == kMaxDepth) return false;
      Fd sub = open_folder(::dirfd(listing.get()), entry->d_name, O_RDONLY);
      if (!sub || !private_folder(std::move(sub), depth + 1, walk)) return false;
    } else if (!S_ISREG(inner.st_mode) || !safe_inside(inner, walk.owner)) {
      return false;
    }
  }
}

}  // namespace

bool is_private_tree(const std::string& path, uid_t owner) {
  if (!path.starts_with('/')) return false;
  Fd at(::open("/", O_PATH | O_DIRECTORY | O_CLOEXEC));
  std::string_view rest = std::string_view(path).substr(1);
  for (;;) {
    while (rest.starts_with('/')) rest.remove_prefix(1);
    const std::size_t end = rest.find('/');
    const std::string name(rest.substr(0, end));
    rest = end == std::string_view::npos ? std::string_view() : rest.substr(end);
    if (name.empty() || name == "." || name == ".." || !at || !safe_above(at.get(), owner))
      return false;
    if (rest.find_first_not_of('/') == std::string_view::npos) {
      Walk walk{.owner = owner};
      return private_folder(open_folder(at.get(), name.c_str(), O_RDONLY), 0, walk);
    }
    at = open_folder(at.get(), name.c_str(), O_PATH);
  }
}

}  // namespace ravlo::platform
