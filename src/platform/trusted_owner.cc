#include "platform/trusted_owner.h"

#include <unistd.h>

#include <optional>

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

}  // namespace ravlo::platform
