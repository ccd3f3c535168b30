/*
 * Checks that a folder, everything under it and every folder on the path down to it belong to a
 * given user, or to root, and that others cannot change them. The path is walked from / one
 * component at a time through held descriptors without following links. Each folder above the tree
 * is judged by not_owners. The tree is then listed recursively through descriptors, all sharing
 * one Walk that holds the owner and the count of entries left. The first entry that fails ends the
 * check with its path and the reason.
 */
#include "onboarding/private_tree.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>
#include <deque>
#include <memory>
#include <optional>
#include <string_view>

#include "platform/fd.h"
#include "platform/fs.h"
#include "platform/reach.h"
#include "platform/path.h"

namespace ravlo::onboarding {
namespace {

// Far beyond a package; a tree past them is refused rather than walked without end.
constexpr int kMaxDepth = 32;
constexpr int kMaxEntries = 10000;

using Checked = std::expected<void, TreeRefusal>;

std::unexpected<TreeRefusal> refuse(std::string entry, std::string reason) {
  return std::unexpected(TreeRefusal{std::move(entry), std::move(reason)});
}

std::unexpected<TreeRefusal> unreadable(std::string entry, int error) {
  return refuse(std::move(entry), "cannot be read: " + platform::os_error(error));
}

struct Walk {
  uid_t owner;
  std::string tree;
  // Shared by the whole recursion, so the entry cap applies to the tree as a whole, not to each
  // folder.
  int entries_left = kMaxEntries;
};

// Why an entry is not the owner's alone, or nothing. Above the tree only folders are passed
// through, and in a sticky one nobody can move away what is not theirs, whoever may write.
std::optional<std::string> not_owners(const struct stat& st, bool above, Walk& walk) {
  if (S_ISLNK(st.st_mode)) return "is a symbolic link";
  if (above && !S_ISDIR(st.st_mode)) return "is not a folder";
  if (!S_ISDIR(st.st_mode) && !S_ISREG(st.st_mode)) return "is not a folder or a regular file";
  // Entries owned by uid 0 pass as if they were the owner's.
  if (st.st_uid != walk.owner && st.st_uid != 0)
    return "is owned by uid " + std::to_string(st.st_uid);
  if (above && (st.st_mode & S_ISVTX) != 0) return std::nullopt;
  if (!platform::writable_by_others(st, walk.owner)) return std::nullopt;
  if ((st.st_mode & S_IWOTH) != 0) return "is writable by others";
  return "is writable by group " + platform::group_name(st.st_gid);
}

Checked check_folder(platform::Fd folder, const std::string& path, int depth, Walk& walk) {
  struct stat st {};
  if (::fstat(folder.get(), &st) != 0) return unreadable(path, errno);
  if (auto why = not_owners(st, false, walk)) return refuse(path, std::move(*why));
  std::unique_ptr<DIR, int (*)(DIR*)> listing(::fdopendir(folder.get()), ::closedir);
  if (!listing) return unreadable(path, errno);
  // The DIR now owns the descriptor and closedir closes it, so the Fd gives it up to avoid closing
  // it twice.
  folder.release();
  for (;;) {
    errno = 0;
    const dirent* entry = ::readdir(listing.get());
    if (entry == nullptr) {
      if (errno != 0) return unreadable(path, errno);  // a listing cut short proves nothing
      return {};
    }
    const std::string_view name = entry->d_name;
    if (name == "." || name == "..") continue;
    // The count drops before each entry is examined, so the 10001st entry refuses the whole tree,
    // reported under the tree's own path.
    if (--walk.entries_left < 0) return refuse(walk.tree, "holds too many entries");
    const std::string inner_path = path + "/" + entry->d_name;
    struct stat inner {};
    if (::fstatat(::dirfd(listing.get()), entry->d_name, &inner, AT_SYMLINK_NOFOLLOW) != 0)
      return unreadable(inner_path, errno);
    if (S_ISDIR(inner.st_mode)) {
      // The tree root is depth 0, so a folder at depth 32 may hold files but no further folder.
      if (depth == kMaxDepth) return refuse(inner_path, "is nested too deep");
      // Opened relative to the listing with O_NOFOLLOW, so if a link stands in the folder's place
      // at open time, the open fails instead of following it.
      platform::Fd sub(::openat(::dirfd(listing.get()), entry->d_name,
                                O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
      if (!sub) return unreadable(inner_path, errno);
      if (Checked sub_checked = check_folder(std::move(sub), inner_path, depth + 1, walk);
          !sub_checked)
        return sub_checked;
    } else if (auto why = not_owners(inner, false, walk)) {
      return refuse(inner_path, std::move(*why));
    }
  }
}

}  // namespace

Checked check_private_tree(const std::string& path, uid_t owner) {
  if (!path.starts_with('/')) return refuse(path, "is not an absolute path");
  Walk walk{.owner = owner, .tree = path};
  // Each step holds an entry without following a link, judged by what was held, so what is
  // judged is what the next step goes through.
  auto at = platform::step({}, "/");
  std::deque<std::string> rest;
  platform::put_components_in_front(rest, path);
  for (;;) {
    if (!at) return unreadable(at.error().path, at.error().errnum);
    if (rest.empty()) {
      // A path that names / itself is refused.
      if (at->path == "/") return refuse(at->path, "is not a folder below /");
      // A last entry that is not a folder is always given a reason by not_owners, either a link or
      // not a folder, so the dereference holds.
      if (!S_ISDIR(at->st.st_mode)) return refuse(at->path, *not_owners(at->st, true, walk));
      // The tree is reopened through "." of the held descriptor, so the folder listed is the one
      // just judged.
      platform::Fd listed(::openat(at->fd.get(), ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
      if (!listed) return unreadable(at->path, errno);
      return check_folder(std::move(listed), at->path, 0, walk);
    }
    if (auto why = not_owners(at->st, true, walk)) return refuse(at->path, std::move(*why));
    const std::string name = std::move(rest.front());
    rest.pop_front();
    // A . or .. component is refused outright, not resolved.
    if (name == "." || name == "..") return refuse(path, "is not a plain path");
    at = platform::step({at->fd.get(), at->path}, name);
  }
}

}  // namespace ravlo::onboarding
