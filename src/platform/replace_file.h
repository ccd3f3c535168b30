#pragma once
// Whole-file writes that concurrent writers cannot tear: the bytes go to a new file beside the
// target, which is then renamed over it.
#include <string>
#include <string_view>

#include "platform/regular_file.h"
#include "platform/result.h"

namespace ravlo::platform {

// Replaces the file at `path` with `data`. Of several concurrent writers the last one wins,
// whole, and a failed write leaves the file as it was. A symbolic link at `path` is followed: the
// file it points to is replaced and the link stays. A new file gets the permissions of any file
// this process creates (0666 less the umask); an existing one keeps its permission bits, and one
// that we may not write is not replaced. Anything but a regular file (a device, a pipe) is
// written into as before; so is a writable file in a folder that admits no new file. A missing
// parent folder is not created.
// With the last link refused (a name of ours in a folder that may come from someone else),
// nothing at `path` but a regular file is opened or followed: whatever else is there, a link or
// a FIFO, is replaced by the rename, unless it fails check_regular_file for `owner` (under
// owner_in); then nothing is replaced.
Result<void> replace_file(const PathAt& path, std::string_view data,
                          LastLink last_link = LastLink::follow, Owner owner = Owner::anyone);

}  // namespace ravlo::platform
