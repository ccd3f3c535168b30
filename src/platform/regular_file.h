#pragma once
// Files that ravlo opens by a fixed name in a folder that may come from someone else. What is
// at the name is first looked at through a descriptor that opens nothing (O_PATH): only a
// regular file is then opened, through that same descriptor, so no FIFO is fed, no device is
// opened and nothing can be put in its place in between. A link at the last component is
// followed only where that is the rule for the name.
#include <fcntl.h>

#include <string>
#include <string_view>
#include <utility>

#include "platform/fd.h"
#include "platform/result.h"

namespace ravlo::platform {

enum class LastLink { follow, refuse };
// Whose file is taken: anyone's, or only a trusted owner's (see trusted_owner.h).
enum class Owner { anyone, trusted };

inline constexpr std::string_view kNotRegularFile = "not a regular file";
// The refusal of a file of an owner not taken: "owned by another user (uid N)".
std::string untrusted_owner_text(unsigned uid);

// A path as the *at calls take it: relative to a folder the caller holds open, or to the
// working folder.
struct PathAt {
  int folder = AT_FDCWD;
  std::string path;
  PathAt(std::string p) : path(std::move(p)) {}  // NOLINT: any path is one in the working folder
  PathAt(const char* p) : path(p) {}             // NOLINT
  PathAt(const Fd& held, std::string name) : folder(held.get()), path(std::move(name)) {}
};

// Opens `path` with `flags` (an access mode, perhaps O_CREAT or O_APPEND). A missing file is
// created (0666 less the umask) only where O_CREAT asks, and where links are refused never
// through one. A link refused at the last component fails with the system's text for a link
// it must not follow, anything else that is not a regular file with kNotRegularFile, and a
// file of an owner not taken, or a link of one that is followed, with untrusted_owner_text. The open itself may wait (for a lease to
// be broken, say): by then the file is known to be regular. Where /proc is not mounted the name
// is opened again, without waiting and without taking a terminal, and taken only when it is
// the very file looked at.
Result<Fd> open_regular_file(const PathAt& path, int flags, LastLink last_link,
                             Owner owner = Owner::anyone);

// The link in /proc of one of our descriptors: it leads to the entry the descriptor holds.
std::string descriptor_link(int fd);

// The entry that `held` holds (an O_PATH descriptor, say), opened anew with `flags`; what its
// path names by now does not matter. Needs /proc.
Result<Fd> reopen(const Fd& held, int flags);

}  // namespace ravlo::platform
