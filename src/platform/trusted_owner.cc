#include "platform/trusted_owner.h"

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

std::optional<uid_t> untrusted_owner(const std::string& path) {
  struct stat entry {
  }, target{};
  if (::lstat(path.c_str(), &entry) != 0) return std::nullopt;
  if (!is_trusted_owner(entry.st_uid)) return entry.st_uid;
  if (S_ISLNK(entry.st_mode) && ::stat(path.c_str(), &target) == 0 &&
      !is_trusted_owner(target.st_uid))
    return target.st_uid;
  return std::nullopt;
}

}  // namespace ravlo::platform
