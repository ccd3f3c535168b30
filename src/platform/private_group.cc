#include "platform/private_group.h"

#include <grp.h>
#include <pwd.h>

#include <cerrno>
#include <map>
#include <mutex>
#include <string_view>
#include <vector>

namespace ravlo::platform {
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
    Entry entry {};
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

}  // namespace ravlo::platform
