#include "platform/reached_file.h"

#include <fmt/format.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <deque>
#include <optional>

#include "platform/child_groups.h"
#include "platform/interrupt_after.h"
#include "platform/owner_rule.h"
#include "platform/path.h"
#include "platform/stream_io.h"
#include "platform/temporaries.h"
#include "util/utf8.h"

namespace ravlo::platform {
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
                 flags | O_CREAT | O_EXCL | O_NOCTTY | O_CLOEXEC, 0666));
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
std::expected<Temporary, int> create_beside(const Place& place) {
  static std::atomic<unsigned> counter{0};
  std::string_view hint = util::truncate_at_char_boundary(place.name, kNameHint);
  for (int attempt = 0;; ++attempt) {
    std::string name = fmt::format(".{}.{}-{}.tmp", hint, ::getpid(), counter++);
    int fd =
        ::openat(place.folder.get(), name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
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

Reaching<void> rename_over(const Place& place, std::string_view data,
                           std::optional<mode_t> existing, Landing landing = Landing::over) {
  std::expected<Temporary, int> temp = std::unexpected(0);
  std::optional<TrackedTemporary> tracked;  // removed should the process end while it is written
  {
    EndingSignalsBlocked blocked;
    temp = create_beside(place);
    if (temp) tracked.emplace(place.folder.get(), temp->name);
  }
  if (!temp) {
    if (existing && (temp.error() == EACCES || temp.error() == EPERM))
      return write_in_place(place, data);
    return failed(temp.error(), place.path);
  }
  if (existing) ::fchmod(temp->fd.get(), *existing);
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
    return rename_over(*place, data, std::nullopt);
  }
  const struct stat& st = place->st;
  if (S_ISREG(st.st_mode)) {
    if (auto checked = check_file(*place, rule.owner, true); !checked) return checked;
    if (::faccessat(place->folder.get(), place->name.c_str(), W_OK, AT_EACCESS) != 0)
      return failed(errno, place->path);
    return rename_over(*place, data, st.st_mode & 0777);
  }
  if (rule.last_link == LastLink::refuse) return rename_over(*place, data, std::nullopt);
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
  return rename_over(*place, data, std::nullopt, Landing::only_new);
}

namespace {

// The folder at `name` under `rule`, held; a missing one made first when `missing` says so.
Reaching<Fd> hold_folder_at(const From& from, std::string_view name, Rule rule, Missing missing) {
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
    if (::mkdirat(place->folder.get(), place->name.c_str(), 0777) == 0) {
      Fd made_folder(::openat(place->folder.get(), place->name.c_str(),
                              O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
      if (made_folder) give_away(made_folder.get(), place->folder_st);
    } else if (errno != EEXIST) {
      return failed(errno, place->path);
    }
  }
}

}  // namespace

Reaching<Fd> hold_own_folder(const From& from, std::string_view name, Missing missing) {
  return hold_folder_at(from, name, {Owner::trusted, LastLink::follow}, missing);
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
    auto folder = hold_folder_at(here, from_root ? "/" + parts[i] : parts[i], rule, Missing::make);
    if (!folder) return std::unexpected(folder.error());
    held = std::move(*folder);
    shown = join(shown, parts[i]);
  }
  return {};
}

}  // namespace ravlo::platform
