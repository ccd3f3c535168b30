#include "platform/opened_entry.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "platform/fs.h"
#include "platform/regular_file.h"

namespace ravlo::platform {
namespace {

EntryKind kind_of(mode_t mode) {
  if (S_ISREG(mode)) return EntryKind::regular;
  if (S_ISDIR(mode)) return EntryKind::directory;
  return EntryKind::other;
}

}  // namespace

Result<OpenedEntry> open_entry(const std::string& path) {
  Fd fd(::open(path.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC));
  if (!fd) return fail(os_error(errno));
  struct stat st {};
  if (::fstat(fd.get(), &st) != 0) return fail(os_error(errno));
  // O_PATH holds a link itself rather than refusing it.
  if (S_ISLNK(st.st_mode)) return fail(os_error(ELOOP));
  Result<std::string> real = read_link(descriptor_link(fd.get()));
  if (!real) return fail(real.error());
  return OpenedEntry{.fd = std::move(fd),
                     .kind = kind_of(st.st_mode),
                     .size = static_cast<std::uint64_t>(st.st_size),
                     .real_path = std::move(*real)};
}

Result<Fd> open_for_reading(const OpenedEntry& entry) {
  return reopen(entry.fd, O_RDONLY | O_NONBLOCK | O_NOCTTY);
}

}  // namespace ravlo::platform
