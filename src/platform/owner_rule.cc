#include "platform/owner_rule.h"

#include <unistd.h>

#include "platform/env.h"
#include "platform/private_group.h"
#include "util/number.h"

namespace ravlo::platform {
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

}  // namespace ravlo::platform
