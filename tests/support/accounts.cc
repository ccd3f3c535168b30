#include "support/accounts.h"

#include <grp.h>
#include <gtest/gtest.h>
#include <pwd.h>
#include <unistd.h>

#include <cstring>
#include <vector>

#include "support/run_binary.h"

namespace ravlo::test {
namespace {

bool someone_else_has_as_primary(gid_t group, uid_t user) {
  bool found = false;
  ::setpwent();
  for (const passwd* account; !found && (account = ::getpwent()) != nullptr;)
    found = account->pw_gid == group && account->pw_uid != user;
  ::endpwent();
  return found;
}

// The account tools, with nothing of the test's environment.
RunResult run_tool(const std::string& tool, std::vector<std::string> args) {
  return run_binary({.args = std::move(args),
                     .program = "/usr/sbin/" + tool,
                     .env = {{"PATH", "/usr/sbin:/usr/bin:/sbin:/bin"}}});
}

}  // namespace

std::optional<gid_t> private_group(uid_t user) {
  const passwd* account = ::getpwuid(user);
  if (account == nullptr) return std::nullopt;
  const std::string name = account->pw_name;
  const gid_t primary = account->pw_gid;
  const group* found = ::getgrgid(primary);
  if (found == nullptr || name != found->gr_name) return std::nullopt;
  for (char** member = found->gr_mem; *member != nullptr; ++member)
    if (name != *member) return std::nullopt;
  if (someone_else_has_as_primary(primary, user)) return std::nullopt;
  return primary;
}

std::string group_called(gid_t gid) {
  const group* found = ::getgrgid(gid);
  return found != nullptr ? found->gr_name : std::to_string(gid);
}

Account::Account(std::optional<gid_t> primary) {
  // Unique on the machine while the test runs: the process's number, then a count.
  static int made_here = 0;
  name_ = "ravlot" + std::to_string(::getpid()) + "x" + std::to_string(made_here++);
  std::vector<std::string> args{"--no-create-home", "--shell", "/usr/sbin/nologin", name_};
  if (primary)
    args.insert(args.begin(), {"--no-user-group", "--gid", std::to_string(*primary)});
  else
    args.insert(args.begin(), "--user-group");
  RunResult added = run_tool("useradd", args);
  if (added.status != 0) {
    ADD_FAILURE() << "useradd " << name_ << " ended " << added.status << ": " << added.err;
    return;
  }
  added_ = true;
  const passwd* account = ::getpwnam(name_.c_str());
  if (account == nullptr) {
    ADD_FAILURE() << "no account " << name_ << " after useradd";
    return;
  }
  uid_ = account->pw_uid;
  gid_ = account->pw_gid;
  made_ = true;
}

Account::~Account() {
  if (!added_) return;
  // The group of its own name goes with it; one that is still another's primary group stays.
  RunResult removed = run_tool("userdel", {name_});
  EXPECT_EQ(removed.status, 0) << "userdel " << name_ << ": " << removed.err;
}

}  // namespace ravlo::test
