#include "platform/reach.h"

#include <fmt/format.h>
#include <grp.h>
#include <pwd.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <deque>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string_view>
#include <vector>

#include "platform/child_groups.h"
#include "platform/env.h"
#include "platform/fs.h"
#include "platform/interrupt_after.h"
#include "platform/path.h"
#include "platform/stream_io.h"
#include "platform/temporaries.h"
#include "util/number.h"
#include "util/shown_text.h"
#include "util/utf8.h"

namespace ravlo::platform {

// ---- Who: the owner rule.

namespace {

// The user who ran `sudo`, when root runs us through it: their own files stay theirs to use.
std::optional<uid_t> sudo_caller() {
  if (::geteuid() != 0) return std::nullopt;
  auto text = env_var("SUDO_UID");
  auto uid = text ? util::parse_u64_strict(*text) : std::nullopt;
  if (!uid || text->front() == '+' || *uid != static_cast<uid_t>(*uid)) return std::nullopt;
  return static_cast<uid_t>(*uid);
}

}  // namespace

bool is_trusted_owner(uid_t uid) { return uid == ::geteuid() || uid == 0 || sudo_caller() == uid; }

bool writable_by_others(const struct stat& st, uid_t owner) {
  if ((st.st_mode & S_IWOTH) != 0) return true;
  // Looked up only at a group write bit: most entries have none.
  return (st.st_mode & S_IWGRP) != 0 && private_group_of(owner) != st.st_gid;
}

bool others_can_write(const struct stat& folder) {
  return !is_trusted_owner(folder.st_uid) || writable_by_others(folder, folder.st_uid);
}

std::optional<std::pair<uid_t, gid_t>> heir_in(const struct stat& folder) {
  auto caller = sudo_caller();
  if (!caller || folder.st_uid != *caller || *caller == 0) return std::nullopt;
  return std::pair{folder.st_uid, folder.st_gid};
}

namespace {

// One reentrant lookup (getpwuid_r, getgrgid_r), its buffer grown while the record does not
// fit: a network directory's can be large. `text` holds the strings `record` points into.
template <class Key, class Record>
bool look_up(int (*lookup)(Key, Record*, char*, size_t, Record**), Key key, Record& record,
             std::vector<char>& text) {
  text.resize(4096);
  for (;;) {
    Record* found = nullptr;
    const int failed = lookup(key, &record, text.data(), text.size(), &found);
    if (failed == EINTR) continue;
    if (failed == ERANGE && text.size() < (std::size_t{1} << 24)) {
      text.resize(text.size() * 4);
      continue;
    }
    return failed == 0 && found != nullptr;
  }
}

// Whether an entry met on a whole walk of the accounts or groups (setpwent, getpwent_r,
// endpwent or the group ones) is `wanted`; nothing when the walk ends on an error rather than at
// its end. Called under the lock of private_group_of: a walk moves one place in its database,
// shared by the whole process.
template <class Entry, class Wanted>
std::optional<bool> any_entry(void (*open)(), int (*next)(Entry*, char*, size_t, Entry**),
                              void (*close)(), Wanted wanted) {
  std::vector<char> text(4096);
  std::optional<bool> found = false;
  open();
  for (;;) {
    Entry entry{};
    Entry* got = nullptr;
    const int failed = next(&entry, text.data(), text.size(), &got);
    // Too small a buffer leaves the walk at the same entry.
    if (failed == ERANGE && text.size() < (std::size_t{1} << 24)) {
      text.resize(text.size() * 4);
      continue;
    }
    if (failed == ENOENT || (failed == 0 && got == nullptr)) break;
    if (failed != 0) {
      found = std::nullopt;
      break;
    }
    if (wanted(entry)) {
      found = true;
      break;
    }
  }
  close();
  return found;
}

std::optional<gid_t> look_up_private_group(uid_t user) {
  struct passwd account {};
  struct group primary {};
  std::vector<char> account_text, group_text;
  if (!look_up(::getpwuid_r, user, account, account_text) || account.pw_name == nullptr ||
      !look_up(::getgrgid_r, account.pw_gid, primary, group_text) || primary.gr_name == nullptr)
    return std::nullopt;
  const std::string_view name = account.pw_name;
  const gid_t gid = account.pw_gid;
  // Every entry of the number counts: groupadd -o makes more than one, and the members of each
  // are the group's. The one found by number counts too where a directory service lists none.
  const auto lists_another = [&](const struct group& entry) {
    if (entry.gr_gid != gid) return false;
    for (char** member = entry.gr_mem; member != nullptr && *member != nullptr; ++member)
      if (name != *member) return true;
    return false;
  };
  // An account whose primary group it is: a member that no list shows.
  const auto has_as_primary = [&](const struct passwd& other) {
    return other.pw_gid == gid && other.pw_uid != user;
  };
  if (name != primary.gr_name || lists_another(primary) ||
      any_entry(::setgrent, ::getgrent_r, ::endgrent, lists_another) != false ||
      any_entry(::setpwent, ::getpwent_r, ::endpwent, has_as_primary) != false)
    return std::nullopt;
  return gid;
}

}  // namespace

std::optional<gid_t> private_group_of(uid_t user) {
  static std::mutex mutex;
  static std::map<uid_t, std::optional<gid_t>> known;
  std::lock_guard lock(mutex);
  auto [at, added] = known.try_emplace(user);
  if (added) at->second = look_up_private_group(user);
  return at->second;
}

std::string group_name(gid_t gid) {
  struct group found {};
  std::vector<char> text;
  if (look_up(::getgrgid_r, gid, found, text) && found.gr_name != nullptr && *found.gr_name != '\0')
    return found.gr_name;
  return std::to_string(gid);
}

// ---- Where: the walk.

namespace {

Fd hold(int folder, const char* name) {
  return Fd(::openat(folder, name, O_PATH | O_NOFOLLOW | O_CLOEXEC));
}


}  // namespace

Reaching<Step> step(const From& from, std::string_view name) {
  const std::string part(name);
  Step at{hold(from.fd, part.c_str()), {}, name == "." ? from.path : join(from.path, name)};
  if (!at.fd || ::fstat(at.fd.get(), &at.st) != 0) return failed(errno, at.path);
  return at;
}

namespace {

// Whether the link `st` shows may be followed from the folder it is in.
bool may_follow(const struct stat& st, const Step& folder, Owner owner) {
  if (is_trusted_owner(st.st_uid)) return true;
  return owner == Owner::anyone && !others_can_write(folder.st);
}

// Whether someone but a trusted owner could put another entry, `st` shows the one there now, at
// its name in `folder`.
bool others_can_replace(const Step& folder, const struct stat& st) {
  if (!others_can_write(folder.st)) return false;
  const bool sticky = (folder.st.st_mode & S_ISVTX) != 0;
  return !(sticky && is_trusted_owner(folder.st.st_uid) && is_trusted_owner(st.st_uid));
}

}  // namespace

std::string describe(const FileError& error) {
  const std::string uid = std::to_string(error.owner);
  switch (error.refusal) {
    case Refusal::none:
      return os_error(error.errnum);
    case Refusal::not_regular:
      return "not a regular file";
    case Refusal::theirs:
      return "owned by another user (uid " + uid + ")";
    case Refusal::folder_theirs:
      return "its folder is owned by another user (uid " + uid + ")";
    case Refusal::other_links:
      return "it has another link";
    case Refusal::too_long:
      return "longer than such a file can be";
    case Refusal::unsteady:
      return "others can write a folder on its way";
  }
  return os_error(error.errnum);
}

std::unexpected<FileError> failed(int errnum, std::string path) {
  return std::unexpected(FileError{.errnum = errnum, .path = std::move(path)});
}

std::unexpected<FileError> refused(Refusal refusal, uid_t owner, std::string path) {
  return std::unexpected(FileError{.refusal = refusal, .owner = owner, .path = std::move(path)});
}

bool Place::shared() const { return others_can_write(folder_st); }

Reaching<Place> reach(const From& from, std::string_view name, Rule rule) {
  const bool absolute = is_absolute(name);
  auto standing = absolute ? step({}, "/") : step(from, ".");
  if (!standing) return std::unexpected(standing.error());
  Step folder = std::move(*standing);
  std::deque<std::string> pending;
  put_components_in_front(pending, name);
  if (pending.empty()) return failed(ENOENT, std::string(name));
  bool through_link = false, steady = true;
  for (int links = 0;;) {
    std::string part = std::move(pending.front());
    pending.pop_front();
    const bool last = pending.empty();
    std::string path = part == "." ? folder.path : join(folder.path, part);
    Fd entry = hold(folder.fd.get(), part.c_str());
    struct stat st {};
    auto arrive = [&](Fd held, const struct stat& seen) {
      return Place{.folder = std::move(folder.fd),
                   .folder_st = folder.st,
                   .name = std::move(part),
                   .path = std::move(path),
                   .entry = std::move(held),
                   .st = seen,
                   .through_link = through_link,
                   .steady = steady};
    };
    if (!entry || ::fstat(entry.get(), &st) != 0) {
      if (errno != ENOENT || !last) return failed(errno, std::move(path));
      return arrive(Fd(), {});
    }
    if (part != "." && part != ".." && others_can_replace(folder, st)) steady = false;
    // Whose a folder on the way is does not count: what is judged is what it leads to.
    if (S_ISLNK(st.st_mode) && !(last && rule.last_link == LastLink::refuse)) {
      if (!may_follow(st, folder, rule.owner))
        return refused(Refusal::theirs, st.st_uid, std::move(path));
      if (++links > kMaxLinks) return failed(ELOOP, std::move(path));
      auto target = read_link({entry, ""});  // the link held, not what its name leads to now
      if (!target) return failed(target.error(), std::move(path));
      if (target->empty()) return failed(ENOENT, std::move(path));
      if (is_absolute(*target)) {
        auto root = step({}, "/");
        if (!root) return std::unexpected(root.error());
        folder = std::move(*root);
      }
      put_components_in_front(pending, *target);
      if (pending.empty()) pending.emplace_back(".");  // a link to "/"
      if (last) through_link = true;                   // the name is the link's target from here on
      continue;
    }
    if (last) {
      if (rule.owner != Owner::anyone && !is_trusted_owner(st.st_uid))
        return refused(Refusal::theirs, st.st_uid, std::move(path));
      return arrive(std::move(entry), st);
    }
    if (!S_ISDIR(st.st_mode)) return failed(ENOTDIR, std::move(path));
    folder = Step{std::move(entry), st, std::move(path)};
  }
}

// ---- What: files at the places reached.

namespace {

// The kernel's default lease-break time is 45 s; by then a holder has lost its lease.
constexpr std::chrono::seconds kLeaseWait{50};
// Enough of the file's name to tell a leftover temporary (of a killed writer) apart.
constexpr std::size_t kNameHint = 128;

bool writes(int flags) { return (flags & O_ACCMODE) != O_RDONLY; }

// Opened without waiting (O_NONBLOCK): a FIFO put at the name feeds nothing and blocks nothing.
// Then the descriptor blocks as usual.
Fd open_without_waiting(int folder, const std::string& name, int flags) {
  Fd fd(::openat(folder, name.c_str(), flags | O_NONBLOCK | O_NOCTTY | O_NOFOLLOW | O_CLOEXEC));
  if (fd) ::fcntl(fd.get(), F_SETFL, ::fcntl(fd.get(), F_GETFL) & ~O_NONBLOCK);
  return fd;
}

// A blocking open, for a file under a lease: the kernel hands the file over once the holder
// lets go or its time is up, where asking again without waiting loses to a holder that takes
// the lease straight back. Bounded, for what may be put at the name meanwhile.
Fd open_waiting(int folder, const std::string& name, int flags) {
  InterruptAfter bound(kLeaseWait);
  if (!bound.armed()) {
    errno = EWOULDBLOCK;
    return Fd();
  }
  for (;;) {
    Fd fd(::openat(folder, name.c_str(), flags | O_NOCTTY | O_NOFOLLOW | O_CLOEXEC));
    if (fd || errno != EINTR || bound.passed()) return fd;
  }
}

// Without /proc the name is opened once more, and what it gives is used only when it is the
// file that was looked at.
Reaching<Fd> open_again_by_name(const Place& place, int flags) {
  Fd fd = open_without_waiting(place.folder.get(), place.name, flags);
  if (!fd && errno == EWOULDBLOCK) fd = open_waiting(place.folder.get(), place.name, flags);
  if (!fd) return failed(errno, place.path);
  struct stat now {};
  if (::fstat(fd.get(), &now) != 0) return failed(errno, place.path);
  if (now.st_dev != place.st.st_dev || now.st_ino != place.st.st_ino)
    return refused(Refusal::not_regular, 0, place.path);  // something else was put at the name
  return fd;
}

// What root makes under sudo in the invoking user's folder is theirs.
void give_away(int fd, const struct stat& folder) {
  if (auto heir = heir_in(folder)) (void)::fchown(fd, heir->first, heir->second);
}

// What ravlo makes for itself (a file ours alone, the folder it keeps them in) is writable by its
// owner only, whatever the umask: others cannot set what it reads back.
constexpr mode_t kOthersWrite = S_IWGRP | S_IWOTH;
constexpr mode_t kOwnFolderMode = 0777 & ~kOthersWrite;

// The mode of a file made, or made anew over one of `existing` mode, under `owner`.
mode_t file_mode(Owner owner, mode_t existing = 0666) {
  return owner == Owner::ours ? existing & ~kOthersWrite : existing;
}

// For a fixed name, nothing is made in a folder of another user.
Reaching<void> may_make_in(const Place& place, Owner owner) {
  if (owner != Owner::anyone && !is_trusted_owner(place.folder_st.st_uid))
    return refused(Refusal::folder_theirs, place.folder_st.st_uid, place.path);
  return {};
}

// A missing file, made at the place: O_EXCL makes it new or fails, so nothing that appeared
// meanwhile, a link included, is opened.
Reaching<Fd> make_at(const Place& place, int flags, Owner owner) {
  if (auto allowed = may_make_in(place, owner); !allowed) return std::unexpected(allowed.error());
  Fd fd(::openat(place.folder.get(), place.name.c_str(),
                 flags | O_CREAT | O_EXCL | O_NOCTTY | O_CLOEXEC, file_mode(owner)));
  if (!fd) return failed(errno, place.path);
  give_away(fd.get(), place.folder_st);
  return fd;
}

Reaching<void> write_whole(int fd, std::string_view data, const std::string& path) {
  if (auto written = write_all(fd, data); !written)
    return failed(written.error().errnum != 0 ? written.error().errnum : EIO, path);
  return {};
}

struct Temporary {
  std::string name;
  Fd fd;
};

// A new file in the place's folder, or the errno of the failure. Unique per process and call; a
// leftover of a dead process with the same id only moves us on to the next name.
std::expected<Temporary, int> create_beside(const Place& place, mode_t mode) {
  static std::atomic<unsigned> counter{0};
  std::string_view hint = util::truncate_at_char_boundary(place.name, kNameHint);
  for (int attempt = 0;; ++attempt) {
    std::string name = fmt::format(".{}.{}-{}.tmp", hint, ::getpid(), counter++);
    int fd =
        ::openat(place.folder.get(), name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode);
    if (fd >= 0) return Temporary{std::move(name), Fd(fd)};
    if (errno != EEXIST || attempt == 100) return std::unexpected(errno);
  }
}

// How a whole temporary takes the name: over whatever is there, or only where nothing is.
enum class Landing { over, only_new };

// The temporary at the name where nothing is: EEXIST when something is, whoever put it there.
int land_only_new(const Place& place, const Temporary& temp) {
  const int folder = place.folder.get();
  if (::renameat2(folder, temp.name.c_str(), folder, place.name.c_str(), RENAME_NOREPLACE) == 0)
    return 0;
  if (errno != EINVAL) return errno;
  // A file system without that rename: a second link cannot take a name that is there either.
  if (::linkat(folder, temp.name.c_str(), folder, place.name.c_str(), 0) != 0) return errno;
  ::unlinkat(folder, temp.name.c_str(), 0);
  return 0;
}

Reaching<void> fill_and_rename(const Place& place, Temporary& temp, std::string_view data,
                               Landing landing) {
  if (auto written = write_whole(temp.fd.get(), data, place.path); !written) return written;
  if (::close(temp.fd.release()) != 0) return failed(errno, place.path);  // delayed write errors
  if (landing == Landing::only_new) {
    if (int error = land_only_new(place, temp); error != 0) return failed(error, place.path);
    return {};
  }
  if (::renameat(place.folder.get(), temp.name.c_str(), place.folder.get(), place.name.c_str()) !=
      0)
    return failed(errno, place.path);
  return {};
}

// Cut and written in place: a file we may write in a folder that admits no new file.
Reaching<void> write_in_place(const Place& place, std::string_view data) {
  auto fd = open_found(place, O_WRONLY);
  if (!fd) return std::unexpected(fd.error());
  if (::ftruncate(fd->get(), 0) != 0) return failed(errno, place.path);
  return write_whole(fd->get(), data, place.path);
}

Reaching<void> rename_over(const Place& place, std::string_view data, Owner owner,
                           std::optional<mode_t> existing, Landing landing = Landing::over) {
  std::expected<Temporary, int> temp = std::unexpected(0);
  std::optional<TrackedTemporary> tracked;  // removed should the process end while it is written
  {
    EndingSignalsBlocked blocked;
    temp = create_beside(place, file_mode(owner));
    if (temp) tracked.emplace(place.folder.get(), temp->name);
  }
  if (!temp) {
    if (existing && (temp.error() == EACCES || temp.error() == EPERM))
      return write_in_place(place, data);
    return failed(temp.error(), place.path);
  }
  if (existing) ::fchmod(temp->fd.get(), file_mode(owner, *existing));
  give_away(temp->fd.get(), place.folder_st);
  auto done = fill_and_rename(place, *temp, data, landing);
  if (!done) ::unlinkat(place.folder.get(), temp->name.c_str(), 0);
  return done;
}

Reaching<Place> look_at(const From& from, std::string_view name, Rule rule, bool writing) {
  auto place = reach(from, name, rule);
  if (!place) return place;
  if (!place->found()) return failed(ENOENT, place->path);
  if (auto checked = check_file(*place, rule.owner, writing); !checked)
    return std::unexpected(checked.error());
  return place;
}

}  // namespace

Result<std::string> read_reached_text(const Reaching<Fd>& file) {
  if (!file) return fail(describe(file.error()));
  return read_text_from(file->get());
}

std::string descriptor_link(int fd) { return "/proc/self/fd/" + std::to_string(fd); }

Reaching<void> check_file(const Place& place, Owner owner, bool writing) {
  const struct stat& st = place.st;
  if (S_ISLNK(st.st_mode)) return failed(ELOOP, place.path);  // O_PATH holds a link itself
  if (!S_ISREG(st.st_mode)) return refused(Refusal::not_regular, 0, place.path);
  // Where others can write the folder, only ours is read as a fixed name, or written at all.
  if ((owner == Owner::trusted || writing) && place.shared()) owner = Owner::ours;
  if (owner != Owner::anyone && !is_trusted_owner(st.st_uid))
    return refused(Refusal::theirs, st.st_uid, place.path);
  if (owner == Owner::ours && st.st_nlink > 1)
    return refused(Refusal::other_links, st.st_uid, place.path);
  return {};
}

Reaching<Fd> open_found(const Place& place, int flags) {
  flags &= ~(O_CREAT | O_EXCL);
  Fd fd(::open(descriptor_link(place.entry.get()).c_str(), flags | O_NOCTTY | O_CLOEXEC));
  if (fd) return fd;
  if (errno == ENOENT) return open_again_by_name(place, flags);  // no /proc: the entry exists
  return failed(errno, place.path);
}

Reaching<Place> look_at_file(const From& from, std::string_view name, Rule rule) {
  return look_at(from, name, rule, false);
}

Reaching<Fd> open_file(const From& from, std::string_view name, int flags, Rule rule) {
  auto place = look_at(from, name, rule, writes(flags));
  if (!place) return std::unexpected(place.error());
  return open_found(*place, flags);
}

Reaching<Fd> open_or_make(const From& from, std::string_view name, int flags, Rule rule) {
  // A file made by someone else between our look and our making it is looked at again.
  for (int tries = 0;; ++tries) {
    auto place = reach(from, name, rule);
    if (!place) return std::unexpected(place.error());
    if (!place->found()) {
      auto made = make_at(*place, flags, rule.owner);
      if (!made && made.error().errnum == EEXIST && tries < 2) continue;
      return made;
    }
    if (auto checked = check_file(*place, rule.owner, writes(flags)); !checked)
      return std::unexpected(checked.error());
    return open_found(*place, flags);
  }
}

Reaching<void> write_over(const From& from, std::string_view name, std::string_view data,
                          Rule rule) {
  auto fd = open_or_make(from, name, O_WRONLY, rule);
  if (!fd) return std::unexpected(fd.error());
  const std::string path = join(from.path, name);
  if (::ftruncate(fd->get(), 0) != 0) return failed(errno, path);
  return write_whole(fd->get(), data, path);
}

Reaching<void> replace_file(const From& from, std::string_view name, std::string_view data,
                            Rule rule) {
  auto place = reach(from, name, rule);
  if (!place) return std::unexpected(place.error());
  if (!place->found()) {
    if (auto allowed = may_make_in(*place, rule.owner); !allowed) return allowed;
    return rename_over(*place, data, rule.owner, std::nullopt);
  }
  const struct stat& st = place->st;
  if (S_ISREG(st.st_mode)) {
    if (auto checked = check_file(*place, rule.owner, true); !checked) return checked;
    if (::faccessat(place->folder.get(), place->name.c_str(), W_OK, AT_EACCESS) != 0)
      return failed(errno, place->path);
    return rename_over(*place, data, rule.owner, st.st_mode & 0777);
  }
  if (rule.last_link == LastLink::refuse)
    return rename_over(*place, data, rule.owner, std::nullopt);
  // As given, a device or a pipe the user named is written into.
  if (rule.owner != Owner::anyone || place->shared())
    return refused(Refusal::not_regular, 0, place->path);
  auto fd = open_found(*place, O_WRONLY);
  if (!fd) return std::unexpected(fd.error());
  return write_whole(fd->get(), data, place->path);
}

Reaching<void> make_new_file(const From& from, std::string_view name, std::string_view data,
                             Rule rule) {
  auto place = reach(from, name, rule);
  if (!place) return std::unexpected(place.error());
  if (place->found() || place->through_link) return failed(EEXIST, place->path);
  if (auto allowed = may_make_in(*place, rule.owner); !allowed) return allowed;
  return rename_over(*place, data, rule.owner, std::nullopt, Landing::only_new);
}

namespace {

// The folder at `name` under `rule`, held; a missing one made first when `missing` says so.
Reaching<Fd> hold_folder_at(const From& from, std::string_view name, Rule rule, Missing missing,
                            mode_t mode) {
  for (bool made = false;; made = true) {
    auto place = reach(from, name, rule);
    if (!place) return std::unexpected(place.error());
    if (place->found()) {
      if (!S_ISDIR(place->st.st_mode)) return failed(ENOTDIR, place->path);
      return std::move(place->entry);
    }
    // Only a missing entry at the name itself is made: never a dangling link's target.
    if (missing == Missing::leave || place->through_link || made)
      return failed(ENOENT, place->path);
    if (auto allowed = may_make_in(*place, rule.owner); !allowed)
      return std::unexpected(allowed.error());
    if (::mkdirat(place->folder.get(), place->name.c_str(), mode) == 0) {
      // Given away only when what the name holds now is the folder just made: ours, and empty.
      Fd made_folder(::openat(place->folder.get(), place->name.c_str(),
                              O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
      struct stat st {};
      if (made_folder && ::fstat(made_folder.get(), &st) == 0 && st.st_uid == ::geteuid() &&
          st.st_nlink <= 2)
        give_away(made_folder.get(), place->folder_st);
    } else if (errno != EEXIST) {
      return failed(errno, place->path);
    }
  }
}

}  // namespace

Reaching<Fd> hold_own_folder(const From& from, std::string_view name, Missing missing) {
  return hold_folder_at(from, name, kFound, missing, kOwnFolderMode);
}

Reaching<void> make_folders(const From& from, std::string_view path, Rule rule) {
  std::deque<std::string> parts;
  put_components_in_front(parts, path);
  // Each folder is reached from the one held before it, so the walk stays where it was judged.
  Fd held;
  std::string shown = is_absolute(path) ? "/" : from.path;
  for (std::size_t i = 0; i < parts.size(); ++i) {
    const bool from_root = i == 0 && is_absolute(path);
    const From here = held ? From{held.get(), shown} : from;
    auto folder =
        hold_folder_at(here, from_root ? "/" + parts[i] : parts[i], rule, Missing::make, 0777);
    if (!folder) return std::unexpected(folder.error());
    held = std::move(*folder);
    shown = join(shown, parts[i]);
  }
  return {};
}

// ---- Said: the line that names an entry passed over.

void say_once(const std::string& line) {
  static std::mutex mutex;
  static std::set<std::string> said;
  std::lock_guard lock(mutex);
  if (said.insert(line).second) (void)write_all(STDERR_FILENO, line);
}

void say_passed_over(const FileError& error, Remedy remedy) {
  std::string line = "ravlo: passing over " + util::shown_text(error.path) + ": " +
                     (error.refusal == Refusal::theirs ? "it is " : "") + describe(error);
  if (remedy != Remedy::none)
    line +=
        "; to use it, name it with " + std::string(remedy.option) + util::shell_word(error.path);
  say_once(line + "\n");
}

}  // namespace ravlo::platform
