#include "platform/replace_file.h"

#include <fcntl.h>
#include <fmt/format.h>
#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <optional>

#include "platform/child_groups.h"
#include "platform/fd.h"
#include "platform/fs.h"
#include "platform/path.h"
#include "platform/temporaries.h"
#include "platform/trusted_owner.h"
#include "platform/utf8.h"

namespace ravlo::platform {
namespace {

constexpr int kMaxLinks = 40;  // as the kernel follows them
// Enough of the file's name to tell a leftover temporary (of a killed writer) apart.
constexpr std::size_t kNameHint = 128;

// Where a chain of symbolic links at `path` ends: `path` itself when it is no link, and the
// missing file a dangling link names.
Result<PathAt> link_target(PathAt at) {
  for (int followed = 0; followed <= kMaxLinks; ++followed) {
    struct stat st {};
    if (::fstatat(at.folder, at.path.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0 ||
        !S_ISLNK(st.st_mode))
      return at;
    Result<std::string> target = read_link(at);
    if (!target) return fail(target.error());
    at.path = join(parent(at.path).value_or(""), *target);
  }
  return fail(os_error(ELOOP));
}

struct Temporary {
  PathAt at;
  Fd fd;
};

// A new file in the target's folder, created with the mode of any new file, or the errno of the
// failure. Unique per process and call; a leftover of a dead process with the same id only moves
// us on to the next name.
std::expected<Temporary, int> create_beside(const PathAt& target) {
  static std::atomic<unsigned> counter{0};
  std::string folder = parent(target.path).value_or("");
  std::string_view hint = truncate_at_char_boundary(file_name(target.path), kNameHint);
  for (int attempt = 0;; ++attempt) {
    PathAt temp = target;
    temp.path = join(folder, fmt::format(".{}.{}-{}.tmp", hint, ::getpid(), counter++));
    int fd =
        ::openat(temp.folder, temp.path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd >= 0) return Temporary{std::move(temp), Fd(fd)};
    if (errno != EEXIST || attempt == 100) return std::unexpected(errno);
  }
}

Result<void> fill_and_rename(Temporary& temp, const PathAt& target, std::string_view data) {
  if (auto written = write_all(temp.fd.get(), data); !written) return written;
  if (::close(temp.fd.release()) != 0) return fail(os_error(errno));  // delayed write errors
  if (::renameat(temp.at.folder, temp.at.path.c_str(), target.folder, target.path.c_str()) != 0)
    return fail(os_error(errno));
  return {};
}

}  // namespace

Result<void> replace_file(const PathAt& path, std::string_view data, LastLink last_link,
                          Owner owner) {
  const bool follow = last_link == LastLink::follow;
  auto target = follow ? link_target(path) : Result<PathAt>(path);
  if (!target) return fail(target.error());
  const char* name = target->path.c_str();
  struct stat st {};
  std::optional<mode_t> existing;
  // Refused, what is no regular file at the name is not looked into: the rename replaces it,
  // unless it is another's, or a file of ours with another link, where those do not count.
  bool found = ::fstatat(target->folder, name, &st, follow ? 0 : AT_SYMLINK_NOFOLLOW) == 0;
  if (found && !follow) owner = owner_in(*target, owner);
  if (found && !follow && owner != Owner::anyone) {
    if (!is_trusted_owner(st.st_uid)) return fail(untrusted_owner_text(st.st_uid));
    if (auto checked = check_regular_file(st, owner); !checked && S_ISREG(st.st_mode))
      return checked;
  }
  if (found && (follow || S_ISREG(st.st_mode))) {
    if (!S_ISREG(st.st_mode)) return write_file(*target, data, false);
    if (::faccessat(target->folder, name, W_OK, AT_EACCESS) != 0) return fail(os_error(errno));
    existing = st.st_mode & 0777;
  }
  std::expected<Temporary, int> temp = std::unexpected(0);
  std::optional<TrackedTemporary> tracked;  // removed should the process end while it is written
  {
    EndingSignalsBlocked blocked;
    temp = create_beside(*target);
    if (temp) tracked.emplace(temp->at.folder, temp->at.path);
  }
  if (!temp) {
    if (existing && (temp.error() == EACCES || temp.error() == EPERM))
      return write_regular_file(*target, data, last_link, owner);
    return fail(os_error(temp.error()));
  }
  if (existing) ::fchmod(temp->fd.get(), *existing);
  auto done = fill_and_rename(*temp, *target, data);
  if (!done) ::unlinkat(temp->at.folder, temp->at.path.c_str(), 0);
  return done;
}

}  // namespace ravlo::platform
