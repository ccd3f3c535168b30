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
#include "platform/utf8.h"

namespace ravlo::platform {
namespace {

constexpr int kMaxLinks = 40;  // as the kernel follows them
// Enough of the file's name to tell a leftover temporary (of a killed writer) apart.
constexpr std::size_t kNameHint = 128;

// Where a chain of symbolic links at `path` ends: `path` itself when it is no link, and the
// missing file a dangling link names.
Result<std::string> link_target(std::string path) {
  for (int followed = 0; followed <= kMaxLinks; ++followed) {
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return path;
    Result<std::string> target = read_link(path);
    if (!target) return target;
    path = join(parent(path).value_or(""), *target);
  }
  return fail(os_error(ELOOP));
}

struct Temporary {
  std::string path;
  Fd fd;
};

// A new file in the target's folder, created with the mode of any new file, or the errno of the
// failure. Unique per process and call; a leftover of a dead process with the same id only moves
// us on to the next name.
std::expected<Temporary, int> create_beside(const std::string& target) {
  static std::atomic<unsigned> counter{0};
  std::string folder = parent(target).value_or("");
  std::string_view hint = truncate_at_char_boundary(file_name(target), kNameHint);
  for (int attempt = 0;; ++attempt) {
    std::string name = fmt::format(".{}.{}-{}.tmp", hint, ::getpid(), counter++);
    std::string path = join(folder, name);
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd >= 0) return Temporary{std::move(path), Fd(fd)};
    if (errno != EEXIST || attempt == 100) return std::unexpected(errno);
  }
}

Result<void> fill_and_rename(Temporary& temp, const std::string& target, std::string_view data) {
  if (auto written = write_all(temp.fd.get(), data); !written) return written;
  if (::close(temp.fd.release()) != 0) return fail(os_error(errno));  // delayed write errors
  if (::rename(temp.path.c_str(), target.c_str()) != 0) return fail(os_error(errno));
  return {};
}

}  // namespace

Result<void> replace_file(const std::string& path, std::string_view data, LastLink last_link) {
  const bool follow = last_link == LastLink::follow;
  auto target = follow ? link_target(path) : Result<std::string>(path);
  if (!target) return fail(target.error());
  struct stat st {};
  std::optional<mode_t> existing;
  // Refused, what is no regular file at the name is not looked into: the rename replaces it.
  bool found = (follow ? ::stat(target->c_str(), &st) : ::lstat(target->c_str(), &st)) == 0;
  if (found && (follow || S_ISREG(st.st_mode))) {
    if (!S_ISREG(st.st_mode)) return write_file(*target, data, false);
    if (::faccessat(AT_FDCWD, target->c_str(), W_OK, AT_EACCESS) != 0) return fail(os_error(errno));
    existing = st.st_mode & 0777;
  }
  std::expected<Temporary, int> temp;
  std::optional<TrackedTemporary> tracked;  // removed should the process end while it is written
  {
    EndingSignalsBlocked blocked;
    temp = create_beside(*target);
    if (temp) tracked.emplace(temp->path);
  }
  if (!temp) {
    if (existing && (temp.error() == EACCES || temp.error() == EPERM))
      return write_regular_file(*target, data, last_link);
    return fail(os_error(temp.error()));
  }
  if (existing) ::fchmod(temp->fd.get(), *existing);
  auto done = fill_and_rename(*temp, *target, data);
  if (!done) ::unlink(temp->path.c_str());
  return done;
}

}  // namespace ravlo::platform
