#pragma once
// The one way to what ravlo finds by a fixed name, and to what it writes for the user where
// others may write: from a folder held open, one component at a time, every link on the way held
// and read by us (at most kMaxLinks), each judged by the owner rule (owner_rule.h) before it is
// followed, so that what is judged is what is then looked at, opened, made or replaced (see
// reached_file.h). Failures are errno values, or a refusal of ours, with the path of the entry
// that failed; describe() is their text.
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/types.h>

#include <expected>
#include <string>
#include <string_view>

#include "platform/fd.h"

namespace ravlo::platform {

// Whose entries are taken. Wherever others can write a folder (owner_rule.h), a link in it is
// followed only when a trusted owner's, and a file in it is read under `trusted` or written only
// when ours; as the kernel's protected_symlinks and protected_regular.
enum class Owner {
  anyone,   // as given: a path the user named
  trusted,  // a fixed name: the entry, and every link on the way, a trusted owner's
  ours,     // one that ravlo could have made: a trusted owner's with no other link to it
};
// Whether a link at the last component is followed, or is the entry itself (the names ravlo
// keeps in a project: what is there is replaced, never written through).
enum class LastLink { follow, refuse };

struct Rule {
  Owner owner;
  LastLink last_link;
};

// A name as given: whoever's it is, links followed (a path the user named is theirs).
inline constexpr Rule kAsGiven{Owner::anyone, LastLink::follow};

enum class Refusal {
  none,           // the system's errno
  not_regular,    // a FIFO, a device, a folder where a file is wanted
  theirs,         // an entry, or a link on the way, of an owner not taken
  folder_theirs,  // nothing at the name, in a folder of another user: nothing is made there
  other_links,    // a file that has another link where only ours is taken
  too_long,       // more than such a file can hold
  unsteady,       // to be found by its name again, where others could put another file there
};

struct FileError {
  int errnum = 0;  // when `refusal` is none
  Refusal refusal = Refusal::none;
  uid_t owner = 0;   // whose the entry (or folder) refused for its owner is
  std::string path;  // the entry that failed, named from where the reach began
};

// The reason alone: the system's text, "not a regular file", "owned by another user (uid N)",
// "its folder is owned by another user (uid N)", "it has another link", "longer than such a
// file can be" or "others can write a folder on its way".
std::string describe(const FileError& error);

template <class T>
using Reaching = std::expected<T, FileError>;

// A failure of the system's at `path`, and a refusal of ours.
std::unexpected<FileError> failed(int errnum, std::string path);
std::unexpected<FileError> refused(Refusal refusal, uid_t owner, std::string path);

// Where a reach begins: a folder held (AT_FDCWD: the working folder), and how messages name it
// ("": names are shown relative, as given).
struct From {
  int fd = AT_FDCWD;
  std::string path = {};
};

// Where a name leads: the folder that holds its entry, or would hold it.
struct Place {
  Fd folder;              // O_PATH | O_DIRECTORY
  struct stat folder_st;  // as it was looked at
  std::string name;       // the entry's name in it, never a link but under LastLink::refuse
  std::string path;       // how messages name the entry
  Fd entry;               // O_PATH; none when nothing is at the name
  struct stat st;         // the entry as it was looked at
  bool through_link;      // the name is a link's target (a dangling one's, when nothing is there)
  // Only a trusted owner can make the name lead elsewhere: no folder it was reached through is
  // one others can write, but a sticky one of a trusted owner, where their entries stay theirs.
  bool steady;

  bool found() const { return static_cast<bool>(entry); }
  bool shared() const;  // others can write its folder
};

// `name` (relative to `from`, or absolute; several components may be) under `rule`. A missing
// last component is a place with no entry; a missing folder on the way, a loop of links or a
// link refused by the rule is a failure.
Reaching<Place> reach(const From& from, std::string_view name, Rule rule);

}  // namespace ravlo::platform
