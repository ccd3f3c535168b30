#pragma once
// Files at names reached by reach.h: opened, made, replaced, and folders of ravlo's own held.
// What is at a name is looked at first, through a descriptor that opens nothing (O_PATH): only
// a regular file is then opened, through that same descriptor, so no FIFO is fed, no device is
// opened and nothing can be put in its place in between.
#include <string>
#include <string_view>

#include "platform/fd.h"
#include "platform/reach.h"

namespace ravlo::platform {

// Whether the entry at `place` counts as a regular file for `owner`, to be read or written:
// a link fails as the system fails a link it must not follow, anything else that is no regular
// file as not_regular. Where others can write its folder, a file read under Owner::trusted, or
// written under any rule, must be ours.
Reaching<void> check_file(const Place& place, Owner owner, bool writing);

// The entry that `place` holds, opened anew with `flags` (an access mode, perhaps O_APPEND),
// once check_file passed. Through /proc what its name leads to by now does not matter; where
// /proc is not mounted the name is opened again in the folder held, without taking a terminal,
// and taken only when it is the very file looked at: a lease on it is waited out within the time
// the kernel gives its holder, and no longer, whatever is put at the name meanwhile.
Reaching<Fd> open_found(const Place& place, int flags);

// The place of the regular file at `name`, looked at by check_file (for reading) and not
// opened. Nothing at the name fails with ENOENT.
Reaching<Place> look_at_file(const From& from, std::string_view name, Rule rule);

// The regular file at `name`, opened with `flags`: check_file, then open_found. Nothing at the
// name fails with ENOENT.
Reaching<Fd> open_file(const From& from, std::string_view name, int flags, Rule rule);

// The same, a missing file made first (0666 less the umask): never through a link at the name
// where links are refused, and, for a fixed name (any rule but Owner::anyone), never in a folder
// of another user (Refusal::folder_theirs). What root makes under sudo in the invoking user's
// folder is given to that user.
Reaching<Fd> open_or_make(const From& from, std::string_view name, int flags, Rule rule);

// open_or_make for writing, then the content cut and `data` written.
Reaching<void> write_over(const From& from, std::string_view name, std::string_view data,
                          Rule rule);

// Replaces the file at `name` with `data`, through a new file beside it renamed over it: of
// several concurrent writers the last one wins, whole, and a failed write leaves the file as it
// was. A new file gets the mode of any new file, and is made as open_or_make makes one; an
// existing one keeps its permission bits, and one that we may not write is not replaced.
// Followed, what is no regular file (a device, a pipe) is written into, where the rule is
// Owner::anyone and the folder no shared one; refused, whatever is at the name but a file
// check_file refuses (a link, a FIFO) is replaced by the rename. A writable file in a folder
// that admits no new file is written in place.
Reaching<void> replace_file(const From& from, std::string_view name, std::string_view data,
                            Rule rule);

// A new file at `name` holding `data`, written beside it and given the name only where nothing
// is there (a link, even a dangling one, included): EEXIST otherwise. Of several makers of one
// name, one gets it; the file is made as open_or_make makes one, and is never seen half-written.
Reaching<void> make_new_file(const From& from, std::string_view name, std::string_view data,
                             Rule rule);

enum class Missing { make, leave };

// The folder at `name`, of a trusted owner and reached through their links only, held (O_PATH),
// so that what is made, read and replaced in it lands there whatever its name comes to lead to.
// A missing one is made first (0777 less the umask) when `missing` says so: only at the name
// itself (never a dangling link's target), and never in a folder of another user. Anything but a
// folder fails with ENOTDIR.
Reaching<Fd> hold_own_folder(const From& from, std::string_view name, Missing missing);

// Every folder of `path` (relative to `from`, or absolute), each missing one made as
// hold_own_folder makes one, but under `rule`: a link the rule does not follow (another user's,
// where others can write) leads nowhere, so nothing is made where it points.
Reaching<void> make_folders(const From& from, std::string_view path, Rule rule);

// The link in /proc of one of our descriptors: it leads to the entry the descriptor holds.
std::string descriptor_link(int fd);

}  // namespace ravlo::platform
