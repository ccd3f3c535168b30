#include "platform/reach.h"

#include <fcntl.h>

#include <deque>

#include "platform/fs.h"
#include "platform/path.h"
#include "platform/trusted_owner.h"

namespace ravlo::platform {
namespace {

constexpr int kMaxLinks = 40;  // as the kernel follows them

std::unexpected<Miss> missed(int errnum) { return std::unexpected(Miss{os_error(errnum)}); }

std::unexpected<Miss> refused(uid_t owner) {
  return std::unexpected(Miss{untrusted_owner_text(owner), owner});
}

// The components of `path` put in front of those still to go; empty ones (of "//", a trailing
// "/") are left out. "." and ".." are opened as the kernel opens them.
void put_in_front(std::deque<std::string>& pending, std::string_view path) {
  std::deque<std::string> parts;
  while (!path.empty()) {
    std::size_t slash = path.find('/');
    std::string_view part = path.substr(0, slash);
    if (!part.empty()) parts.emplace_back(part);
    path = slash == std::string_view::npos ? std::string_view() : path.substr(slash + 1);
  }
  pending.insert(pending.begin(), parts.begin(), parts.end());
}

Fd hold(int folder, const char* name) {
  return Fd(::openat(folder, name, O_PATH | O_NOFOLLOW | O_CLOEXEC));
}

}  // namespace

std::expected<Reached, Miss> reach(int from, std::string_view name, Owner owner) {
  const bool judged = owner != Owner::anyone;
  Fd folder = hold(from, ".");
  if (!folder) return missed(errno);
  std::deque<std::string> pending;
  put_in_front(pending, name);
  if (pending.empty()) return missed(ENOENT);
  for (int links = 0; !pending.empty();) {
    std::string part = std::move(pending.front());
    pending.pop_front();
    Fd entry = hold(folder.get(), part.c_str());
    struct stat st {};
    if (!entry || ::fstat(entry.get(), &st) != 0) return missed(errno);
    // Whose a folder on the way is does not count: what is judged is what it leads to.
    const bool last = pending.empty();
    if (judged && (last || S_ISLNK(st.st_mode)) && !is_trusted_owner(st.st_uid))
      return refused(st.st_uid);
    if (S_ISLNK(st.st_mode)) {
      if (++links > kMaxLinks) return missed(ELOOP);
      Result<std::string> target = read_link(PathAt(entry, ""));  // the link held, not the name
      if (!target) return std::unexpected(Miss{target.error()});
      if (target->empty()) return missed(ENOENT);
      if (is_absolute(*target) && !(folder = hold(AT_FDCWD, "/"))) return missed(errno);
      put_in_front(pending, *target);
      if (pending.empty()) pending.emplace_back(".");  // a link to "/"
      continue;
    }
    if (last) return Reached{std::move(folder), std::move(part), std::move(entry), st};
    if (!S_ISDIR(st.st_mode)) return missed(ENOTDIR);
    folder = std::move(entry);
  }
  return missed(ENOENT);  // not reached: the last component returns
}

Result<Fd> open_reached(const Reached& reached, int flags, Owner owner) {
  if (auto checked =
          check_regular_file(reached.st, owner_in(PathAt(reached.folder, reached.name), owner));
      !checked)
    return fail(checked.error());
  return open_looked(reached.entry, reached.st, PathAt(reached.folder, reached.name), flags,
                     LastLink::refuse);
}

Result<Fd> open_by_reach(int from, std::string_view name, int flags, Owner owner) {
  auto reached = reach(from, name, owner);
  if (!reached) return fail(reached.error().text);
  return open_reached(*reached, flags, owner);
}

}  // namespace ravlo::platform
