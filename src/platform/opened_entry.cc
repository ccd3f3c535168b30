#include "platform/opened_entry.h"

#include <fcntl.h>
#include <sys/stat.h>

#include "platform/fs.h"
#include "platform/reach.h"
#include "platform/reached_file.h"

namespace ravlo::platform {
namespace {

EntryKind kind_of(mode_t mode) {
  if (S_ISREG(mode)) return EntryKind::regular;
  if (S_ISDIR(mode)) return EntryKind::directory;
  return EntryKind::other;
}

}  // namespace

Result<OpenedEntry> open_entry(const std::string& path) {
  auto place = reach({}, path, {Owner::anyone, LastLink::refuse});
  if (!place) return fail(describe(place.error()));
  if (!place->found()) return fail(os_error(ENOENT));
  // O_PATH holds a link itself rather than refusing it.
  if (S_ISLNK(place->st.st_mode)) return fail(os_error(ELOOP));
  auto real = read_link(descriptor_link(place->entry.get()));
  if (!real) return fail(os_error(real.error()));
  return OpenedEntry{.fd = std::move(place->entry),
                     .kind = kind_of(place->st.st_mode),
                     .size = static_cast<std::uint64_t>(place->st.st_size),
                     .real_path = std::move(*real)};
}

Result<Fd> open_for_reading(const OpenedEntry& entry) {
  Fd fd(::open(descriptor_link(entry.fd.get()).c_str(),
               O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
  if (!fd) return fail(os_error(errno));
  return fd;
}

}  // namespace ravlo::platform
