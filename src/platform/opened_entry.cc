/*
 * Holds the entry at a path through reach, refusing a missing name or a link at the last
 * component, and records its kind, size and resolved path. The resolved path comes from the held
 * descriptor's own link; failing that, the name is resolved again and kept only when device and
 * inode match the held entry. open_for_reading then opens that same held place for reading.
 */
#include "platform/opened_entry.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>

#include "platform/fs.h"
#include "platform/reach.h"

namespace ravlo::platform {
namespace {

EntryKind kind_of(mode_t mode) {
  if (S_ISREG(mode)) return EntryKind::regular;
  if (S_ISDIR(mode)) return EntryKind::directory;
  return EntryKind::other;
}

}  // namespace

Result<OpenedEntry> open_entry(const std::string& path) {
  auto place = reach({}, path, kHeld);
  if (!place) return fail(describe(place.error()));
  if (!place->found()) return fail(os_error(ENOENT));
  // O_PATH holds a link itself rather than refusing it.
  if (S_ISLNK(place->st.st_mode)) return fail(os_error(ELOOP));
  auto real = read_link(descriptor_link(place->entry.get()));
  // Without /proc, the path resolved by name, taken only when it leads to the entry held.
  if (!real && real.error() == ENOENT) {
    struct stat now {};
    auto resolved = canonicalize(path);
    if (!resolved || ::stat(resolved->c_str(), &now) != 0) return fail(os_error(errno));
    // Device and inode, not the name, decide: a different entry now at the name fails rather than
    // lend its path.
    if (now.st_dev != place->st.st_dev || now.st_ino != place->st.st_ino)
      return fail("it was moved while it was opened");
    real = std::move(*resolved);
  }
  if (!real) return fail(os_error(real.error()));
  // Copied first because the designated initializers run in order, so .place moves *place before
  // .kind and .size are computed.
  const struct stat st = place->st;
  return OpenedEntry{.place = std::move(*place),
                     .kind = kind_of(st.st_mode),
                     .size = static_cast<std::uint64_t>(st.st_size),
                     .real_path = std::move(*real)};
}

Result<Fd> open_for_reading(const OpenedEntry& entry) {
  // O_NONBLOCK keeps a named pipe from waiting here for a writer.
  auto fd = open_found(entry.place, O_RDONLY | O_NONBLOCK);
  if (!fd) return fail(describe(fd.error()));
  return std::move(*fd);
}

}  // namespace ravlo::platform
