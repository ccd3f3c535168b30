#pragma once
// Folders held by a descriptor: the working folder and those above it, each reached by ".." from
// the one below, so that a rename on the way during a run cannot make a later look, read or write
// land elsewhere. Each keeps the path that messages name it by, from the working folder's name.
#include <sys/stat.h>

#include <optional>
#include <string>

#include "platform/fd.h"

namespace ravlo::platform {

struct HeldFolder {
  Fd fd;             // O_PATH | O_DIRECTORY
  std::string path;  // "" for a working folder whose name cannot be had
};

// The working folder, as the kernel holds it (".").
std::optional<HeldFolder> working_folder();
// The folder above, by ".."; none at the root, or once the path names no folder above.
std::optional<HeldFolder> folder_above(const HeldFolder& folder);
// The folder at `path` (absolute: the binary's own, the home folder).
std::optional<HeldFolder> hold_folder(const std::string& path);

// An entry by what it is, whatever path leads to it.
struct EntryId {
  dev_t device;
  ino_t inode;
  bool operator==(const EntryId&) const = default;
};
inline EntryId id_of(const struct stat& st) { return {st.st_dev, st.st_ino}; }
std::optional<EntryId> id_of(const Fd& held);

}  // namespace ravlo::platform
