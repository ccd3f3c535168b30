#include "platform/reach.h"

#include <unistd.h>

#include <cerrno>
#include <deque>

#include "platform/fs.h"
#include "platform/owner_rule.h"
#include "platform/path.h"

namespace ravlo::platform {
namespace {

Fd hold(int folder, const char* name) {
  return Fd(::openat(folder, name, O_PATH | O_NOFOLLOW | O_CLOEXEC));
}

// The folder the walk stands in, and how messages name it.
struct Standing {
  Fd fd;
  struct stat st;
  std::string path;
};

Reaching<Standing> stand_at(int from, const char* name, std::string path) {
  Standing at{hold(from, name), {}, std::move(path)};
  if (!at.fd || ::fstat(at.fd.get(), &at.st) != 0) return failed(errno, at.path);
  return at;
}

// Whether the link `st` shows may be followed from the folder it is in.
bool may_follow(const struct stat& st, const Standing& folder, Owner owner) {
  if (is_trusted_owner(st.st_uid)) return true;
  return owner == Owner::anyone && !others_can_write(folder.st);
}

// Whether someone but a trusted owner could put another entry, `st` shows the one there now, at
// its name in `folder`.
bool others_can_replace(const Standing& folder, const struct stat& st) {
  if (!others_can_write(folder.st)) return false;
  const bool sticky = (folder.st.st_mode & S_ISVTX) != 0;
  return !(sticky && is_trusted_owner(folder.st.st_uid) && is_trusted_owner(st.st_uid));
}

}  // namespace

std::string describe(const FileError& error) {
  const std::string uid = std::to_string(error.owner);
  switch (error.refusal) {
    case Refusal::none:
      return os_error(error.errnum);
    case Refusal::not_regular:
      return "not a regular file";
    case Refusal::theirs:
      return "owned by another user (uid " + uid + ")";
    case Refusal::folder_theirs:
      return "its folder is owned by another user (uid " + uid + ")";
    case Refusal::other_links:
      return "it has another link";
    case Refusal::too_long:
      return "longer than such a file can be";
    case Refusal::unsteady:
      return "others can write a folder on its way";
  }
  return os_error(error.errnum);
}

std::unexpected<FileError> failed(int errnum, std::string path) {
  return std::unexpected(FileError{.errnum = errnum, .path = std::move(path)});
}

std::unexpected<FileError> refused(Refusal refusal, uid_t owner, std::string path) {
  return std::unexpected(FileError{.refusal = refusal, .owner = owner, .path = std::move(path)});
}

bool Place::shared() const { return others_can_write(folder_st); }

Reaching<Place> reach(const From& from, std::string_view name, Rule rule) {
  const bool absolute = is_absolute(name);
  auto standing = absolute ? stand_at(AT_FDCWD, "/", "/") : stand_at(from.fd, ".", from.path);
  if (!standing) return std::unexpected(standing.error());
  Standing folder = std::move(*standing);
  std::deque<std::string> pending;
  put_components_in_front(pending, name);
  if (pending.empty()) return failed(ENOENT, std::string(name));
  bool through_link = false, steady = true;
  for (int links = 0;;) {
    std::string part = std::move(pending.front());
    pending.pop_front();
    const bool last = pending.empty();
    std::string path = part == "." ? folder.path : join(folder.path, part);
    Fd entry = hold(folder.fd.get(), part.c_str());
    struct stat st {};
    auto arrive = [&](Fd held, const struct stat& seen) {
      return Place{.folder = std::move(folder.fd),
                   .folder_st = folder.st,
                   .name = std::move(part),
                   .path = std::move(path),
                   .entry = std::move(held),
                   .st = seen,
                   .through_link = through_link,
                   .steady = steady};
    };
    if (!entry || ::fstat(entry.get(), &st) != 0) {
      if (errno != ENOENT || !last) return failed(errno, std::move(path));
      return arrive(Fd(), {});
    }
    if (part != "." && part != ".." && others_can_replace(folder, st)) steady = false;
    // Whose a folder on the way is does not count: what is judged is what it leads to.
    if (S_ISLNK(st.st_mode) && !(last && rule.last_link == LastLink::refuse)) {
      if (!may_follow(st, folder, rule.owner))
        return refused(Refusal::theirs, st.st_uid, std::move(path));
      if (++links > kMaxLinks) return failed(ELOOP, std::move(path));
      auto target = read_link({entry, ""});  // the link held, not what its name leads to now
      if (!target) return failed(target.error(), std::move(path));
      if (target->empty()) return failed(ENOENT, std::move(path));
      if (is_absolute(*target)) {
        auto root = stand_at(AT_FDCWD, "/", "/");
        if (!root) return std::unexpected(root.error());
        folder = std::move(*root);
      }
      put_components_in_front(pending, *target);
      if (pending.empty()) pending.emplace_back(".");  // a link to "/"
      if (last) through_link = true;  // the name is the link's target from here on
      continue;
    }
    if (last) {
      if (rule.owner != Owner::anyone && !is_trusted_owner(st.st_uid))
        return refused(Refusal::theirs, st.st_uid, std::move(path));
      return arrive(std::move(entry), st);
    }
    if (!S_ISDIR(st.st_mode)) return failed(ENOTDIR, std::move(path));
    folder = Standing{std::move(entry), st, std::move(path)};
  }
}

}  // namespace ravlo::platform
