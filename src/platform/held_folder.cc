/*
 * Opens folders as O_PATH descriptors and pairs each with the path that names it, climbing by ".."
 * from a held descriptor rather than by resolving paths again.
 */
#include "platform/held_folder.h"

#include <fcntl.h>

#include "platform/fs.h"
#include "platform/path.h"

namespace ravlo::platform {
namespace {

Fd open_folder(int from, const char* path) {
  return Fd(::openat(from, path, O_PATH | O_DIRECTORY | O_CLOEXEC));
}

}  // namespace

std::optional<HeldFolder> working_folder() {
  Fd fd = open_folder(AT_FDCWD, ".");
  if (!fd) return std::nullopt;
  // A working folder whose name cannot be read is still held, with an empty path.
  return HeldFolder{std::move(fd), current_dir().value_or("")};
}

std::optional<HeldFolder> folder_above(const HeldFolder& folder) {
  std::optional<std::string> path = parent(folder.path);
  // The climb ends when the path has no parent or an empty one, even where ".." could still be
  // opened.
  if (!path || path->empty()) return std::nullopt;
  // Opened relative to the held descriptor, so it reaches the real parent even after a rename; a
  // failed open yields no id below.
  Fd fd = open_folder(folder.fd.get(), "..");
  auto here = id_of(folder.fd), above = id_of(fd);
  if (!above || here == above) return std::nullopt;  // the root is its own parent
  return HeldFolder{std::move(fd), std::move(*path)};
}

std::optional<HeldFolder> hold_folder(const std::string& path) {
  Fd fd = open_folder(AT_FDCWD, path.c_str());
  if (!fd) return std::nullopt;
  return HeldFolder{std::move(fd), path};
}

std::optional<EntryId> id_of(const Fd& held) {
  struct stat st {};
  if (!held || ::fstat(held.get(), &st) != 0) return std::nullopt;
  return id_of(st);
}

}  // namespace ravlo::platform
