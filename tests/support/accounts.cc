#include "support/accounts.h"

#include <grp.h>
#include <pwd.h>

#include <cstring>

namespace ravlo::test {

std::optional<gid_t> private_group(uid_t user) {
  const passwd* account = ::getpwuid(user);
  if (account == nullptr) return std::nullopt;
  const std::string name = account->pw_name;
  const gid_t primary = account->pw_gid;
  const group* found = ::getgrgid(primary);
  if (found == nullptr || name != found->gr_name) return std::nullopt;
  for (char** member = found->gr_mem; *member != nullptr; ++member)
    if (name != *member) return std::nullopt;
  return primary;
}

std::string group_called(gid_t gid) {
  const group* found = ::getgrgid(gid);
  return found != nullptr ? found->gr_name : std::to_string(gid);
}

}  // namespace ravlo::test
