#include "platform/own_folder.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>

#include "platform/fs.h"
#include "platform/path.h"
#include "platform/trusted_owner.h"

namespace ravlo::platform {
namespace {

Result<Fd> failed(int errnum) { return fail(os_error(errnum)); }

Result<Fd> checked_folder(Fd held) {
  struct stat st {};
  if (::fstat(held.get(), &st) != 0) return failed(errno);
  if (!S_ISDIR(st.st_mode)) return failed(ENOTDIR);
  if (!is_trusted_owner(st.st_uid)) return fail(untrusted_owner_text(st.st_uid));
  return held;
}

// What the link `held` holds leads to, read from the link itself: another link put at the name
// meanwhile changes nothing.
Result<Fd> follow_held_link(const Fd& held, const std::string& path) {
  Result<std::string> target = read_link(PathAt(held, ""));
  if (!target) return fail(target.error());
  const std::string from = join(parent(path).value_or(""), *target);
  Fd folder(::open(from.empty() ? "." : from.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
  if (!folder) return failed(errno);
  return checked_folder(std::move(folder));
}

}  // namespace

Result<Fd> hold_own_folder(const std::string& path, Missing missing) {
  for (bool made = false;; made = true) {
    Fd held(::open(path.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC));
    if (!held) {
      if (errno != ENOENT || missing == Missing::leave || made) return failed(errno);
      if (::mkdir(path.c_str(), 0777) != 0 && errno != EEXIST) return failed(errno);
      continue;
    }
    struct stat st {};
    if (::fstat(held.get(), &st) != 0) return failed(errno);
    if (!S_ISLNK(st.st_mode)) return checked_folder(std::move(held));
    if (!is_trusted_owner(st.st_uid)) return fail(untrusted_owner_text(st.st_uid));
    return follow_held_link(held, path);
  }
}

}  // namespace ravlo::platform
