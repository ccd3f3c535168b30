#pragma once
// Files that ravlo opens by a fixed name in a folder that may come from someone else. What is
// at the name is first looked at through a descriptor that opens nothing (O_PATH): only a
// regular file is then opened, through that same descriptor, so no FIFO is fed, no device is
// opened and nothing can be put in its place in between. A link at the last component is
// followed only where that is the rule for the name.
#include <fcntl.h>
#include <sys/stat.h>

#include <string>
#include <string_view>
#include <utility>

#include "platform/fd.h"
#include "platform/result.h"

namespace ravlo::platform {

enum class LastLink { follow, refuse };
// Whose file is taken: anyone's; only a trusted owner's (see trusted_owner.h); or only one
// that ravlo itself could have made: a trusted owner's with no other link to it. In a folder
// others can write, a file at a name whose link is refused must be one of the last kind.
enum class Owner { anyone, trusted, ours };

inline constexpr std::string_view kNotRegularFile = "not a regular file";
inline constexpr std::string_view kOtherLinks = "it has another link";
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

// The owner rule for a name whose link is refused: raised to Owner::ours where others can write
// the folder that holds it.
Owner owner_in(const PathAt& path, Owner owner);

// Whether what `st` shows counts as a regular file of `owner`: a link fails with the system's
// text for a link it must not follow, anything else that is no regular file with
// kNotRegularFile, another owner's with untrusted_owner_text, a second link with kOtherLinks.
Result<void> check_regular_file(const struct stat& st, Owner owner);

// Opens `path` with `flags` (an access mode, perhaps O_CREAT or O_APPEND). A missing file is
// created (0666 less the umask) only where O_CREAT asks, and where links are refused never
// through one. What is at the name must pass check_regular_file, under owner_in where links are
// refused. The open itself may wait (for a lease to be broken, say): by then the file is known
// to be regular.
Result<Fd> open_regular_file(const PathAt& path, int flags, LastLink last_link,
                             Owner owner = Owner::anyone);

// The entry that `held` holds (an O_PATH look at `at` that showed `st`), opened anew with
// `flags`. Through /proc what `at` names by now does not matter; where /proc is not mounted the
// name is opened again, without taking a terminal, and taken only when it is the very file
// looked at: a lease on it is waited out within the time the kernel gives its holder, and no
// longer, whatever is put at the name meanwhile.
Result<Fd> open_looked(const Fd& held, const struct stat& st, const PathAt& at, int flags,
                       LastLink last_link);

// The link in /proc of one of our descriptors: it leads to the entry the descriptor holds.
std::string descriptor_link(int fd);

// The entry that `held` holds (an O_PATH descriptor, say), opened anew with `flags`; what its
// path names by now does not matter. Needs /proc.
Result<Fd> reopen(const Fd& held, int flags);

}  // namespace ravlo::platform
