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

// Whether an account of a user other than `user` has `gid` as its primary group; nothing when
// the walk ends on an error rather than at its end. Called under the lock of private_group_of:
// setpwent..endpwent move one place in the accounts for the whole process.
std::optional<bool> primary_group_of_another(gid_t gid, uid_t user) {
  std::vector<char> text(4096);
  std::optional<bool> found = false;
  ::setpwent();
  for (;;) {
    struct passwd account {};
    struct passwd* got = nullptr;
    const int failed = ::getpwent_r(&account, text.data(), text.size(), &got);
    // Too small a buffer leaves the walk at the same account.
    if (failed == ERANGE && text.size() < (std::size_t{1} << 24)) {
      text.resize(text.size() * 4);
      continue;
    }
    if (failed == ENOENT || (failed == 0 && got == nullptr)) break;
    if (failed != 0) {
      found = std::nullopt;
      break;
    }
    if (account.pw_gid == gid && account.pw_uid != user) {
      found = true;
      break;
    }
  }
  ::endpwent();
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
  if (name != primary.gr_name) return std::nullopt;
  for (char** member = primary.gr_mem; member != nullptr && *member != nullptr; ++member)
    if (name != *member) return std::nullopt;
  if (primary_group_of_another(account.pw_gid, user) != false) return std::nullopt;
  return account.pw_gid;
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
