#pragma once
// The one way to what ravlo finds by a fixed name (the ledger, the files of .pipe_cache, a
// configuration found upward, beside the binary or in the home, .gemini/settings.json and its
// scripts, a program found outside PATH), and to what it writes for the user where others may
// write (a tee copy). The whole rule:
// - From a folder held: a name is walked one component at a time from a folder held open (the
//   working folder; / for an absolute name), every link held and read by us, so that what is
//   judged is what is then looked at, opened, made or replaced, whatever the names do meanwhile.
// - Trusted owners only: the user running ravlo, root, and under sudo the invoking user (a group
//   write bit is its owner's when the group is their private one). For a fixed name (every rule
//   but kAsGiven and kHeld, which take a path as named) the entry and every link on the way, at
//   any hop, must be a trusted owner's; wherever others can write a folder, a link of anyone
//   else is never followed, and a file in it is read only when a trusted owner's, written only
//   when ours (with no second link).
// - Looked at before opened: only a regular file is opened, never waited on (no FIFO is fed, no
//   device opened); without /proc a name opened again counts only when it is the entry looked at.
// - Nothing for others to trip on: at a fixed name nothing is made in a folder of another user;
//   what root makes under sudo in the invoking user's folder is given to them.
// - Steady: what is opened by its name again later (a script, a program) counts only where no
//   folder on its way from the root could be changed by anyone but a trusted owner.
// Failures are errno values or a Refusal of ours, with the path of the entry that failed;
// describe() is their reason, say_passed_over() the line that names an entry passed over.
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/types.h>

#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "platform/fd.h"
#include "util/result.h"

namespace ravlo::platform {

// ---- Who: the owner rule.

// The user running ravlo, root, and, for root under sudo, the user who ran sudo.
bool is_trusted_owner(uid_t uid);

// Whether anyone but `owner` (and root) may write what `st` shows: all may, or a group that is
// not `owner`'s private group (private_group_of, below).
bool writable_by_others(const struct stat& st, uid_t owner);

// Whether others can write in the folder `st` shows: it is no trusted owner's, or others than
// its owner may write it (/tmp, a shared group's folder).
bool others_can_write(const struct stat& folder);

// Who is given what root makes under sudo in the folder `st` shows: when it is the invoking
// user's, that user and the folder's group; none otherwise.
std::optional<std::pair<uid_t, gid_t>> heir_in(const struct stat& folder);

// The primary group of `user` when it bears the user's name, no entry of its number lists a
// member but the user, and it is no other user's primary group (a member that no list shows).
// Nothing when there is no such group or the groups and accounts cannot all be read. Looked up
// once per process for each user: it walks every group and account, which a network directory
// makes slow.
std::optional<gid_t> private_group_of(uid_t user);

// The group's name, or its number when it has none that can be read.
std::string group_name(gid_t gid);

// ---- Where: the walk.

// Whose entries are taken. Wherever others can write a folder (others_can_write), a link in it is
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

// The rules, each named once:
// A name as given: whoever's it is, links followed (a path the user named is theirs).
inline constexpr Rule kAsGiven{Owner::anyone, LastLink::follow};
// A fixed name found (a configuration, .gemini/settings.json, a project marker, a script, a
// program outside PATH): a trusted owner's, reached through their links only.
inline constexpr Rule kFound{Owner::trusted, LastLink::follow};
// A name ravlo keeps in a project and finds there (the ledger at its default name): found so,
// and what is at the name itself is the entry, never written through.
inline constexpr Rule kKept{Owner::trusted, LastLink::refuse};
// What ravlo makes for itself (the echo files and manifests of .pipe_cache, expiry files).
inline constexpr Rule kOurs{Owner::ours, LastLink::refuse};
// An entry held as named, whoever's it is: a link at the name is held itself, not followed.
inline constexpr Rule kHeld{Owner::anyone, LastLink::refuse};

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

// One step of a walk: the entry at `name` (one component, "." or "/") in the folder `from`
// holds, held (O_PATH; a link there is held itself, never followed) and looked at, and named
// as `from` names it joined with `name`.
struct Step {
  Fd fd;
  struct stat st;
  std::string path;
};
Reaching<Step> step(const From& from, std::string_view name);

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

// ---- What: files at the places reached.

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

// The same, a missing file made first (0666 less the umask; under Owner::ours never writable by
// group or others, whatever the umask): never through a link at the name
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
// existing one keeps its permission bits (under Owner::ours, less the write bits of group and
// others), and one that we may not write is not replaced.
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
// A missing one is made first (0755 less the umask: ravlo's own, never writable by group or
// others) when `missing` says so: only at the name
// itself (never a dangling link's target), and never in a folder of another user. Anything but a
// folder fails with ENOTDIR.
Reaching<Fd> hold_own_folder(const From& from, std::string_view name, Missing missing);

// Every folder of `path` (relative to `from`, or absolute), each missing one made as
// hold_own_folder makes one, but under `rule`: a link the rule does not follow (another user's,
// where others can write) leads nowhere, so nothing is made where it points.
Reaching<void> make_folders(const From& from, std::string_view path, Rule rule);

// The whole text (UTF-8) of a file opened by the functions above, or the reason it could not
// be had: describe() of the failure to reach it, or the system's text of the read.
Result<std::string> read_reached_text(const Reaching<Fd>& file);

// The link in /proc of one of our descriptors: it leads to the entry the descriptor holds.
std::string descriptor_link(int fd);

// ---- Said: the line that names an entry passed over.

// How a user names on purpose what a road passed over: the option or variable that takes its
// path (none: nothing to suggest).
struct Remedy {
  std::string_view option;
  static const Remedy config_option, config_env, ledger_env, none;
  bool operator==(const Remedy&) const = default;
};
inline constexpr Remedy Remedy::config_option{"--config "};
inline constexpr Remedy Remedy::config_env{"PIPE_CONFIG_PATH="};
inline constexpr Remedy Remedy::ledger_env{"MRV_TELEMETRY_FILE="};
inline constexpr Remedy Remedy::none{""};

// Writes `line` on standard error unless this process wrote it already.
void say_once(const std::string& line);

// Names an entry refused for its owner (Refusal::theirs or folder_theirs), once: "ravlo: passing
// over {path}: it is owned by another user (uid N)", then, unless `remedy` is none, how to
// use it on purpose: "; to use it, name it with {option}{path as a shell word}".
void say_passed_over(const FileError& error, Remedy remedy);

}  // namespace ravlo::platform
