#include "platform/trusted_owner.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/env.h"
#include "platform/number.h"

namespace ravlo::platform {
namespace {

// The user who ran `sudo`, when root runs us through it: their own files stay theirs to use.
std::optional<uid_t> sudo_caller() {
  auto text = env_var("SUDO_UID");
  auto uid = text ? parse_u64_strict(*text) : std::nullopt;
  if (!uid || text->front() == '+' || *uid != static_cast<uid_t>(*uid)) return std::nullopt;
  return static_cast<uid_t>(*uid);
}

}  // namespace

bool is_trusted_owner(uid_t uid) {
  const uid_t self = ::geteuid();
  return uid == self || uid == 0 || (self == 0 && sudo_caller() == uid);
}

std::optional<uid_t> untrusted_entry_owner(int folder, const std::string& path) {
  struct stat entry {};
  if (::fstatat(folder, path.c_str(), &entry, AT_SYMLINK_NOFOLLOW) != 0 ||
      is_trusted_owner(entry.st_uid))
    return std::nullopt;
  return entry.st_uid;
}

std::optional<uid_t> untrusted_owner(const std::string& path) {
  if (auto owner = untrusted_entry_owner(AT_FDCWD, path)) return owner;
  struct stat target {};
  if (::stat(path.c_str(), &target) == 0 && !is_trusted_owner(target.st_uid))
    return target.st_uid;
  return std::nullopt;
}

}  // namespace ravlo::platform
