/*
 * Creates and removes throwaway system accounts and group entries for tests, and answers whether a
 * user's primary group belongs to that user alone. Account and GroupEntry make their entry in the
 * constructor and delete it in the destructor, but only when the account tool reported success.
 * They report failures as test failures, not exceptions. The tools (useradd, userdel, groupadd,
 * groupdel) run from /usr/sbin with nothing but a fixed PATH. Names come from unique_name, so
 * entries made by different test processes do not clash.
 */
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

// Walks the whole password database from its start and stops at the first account, other than
// `user`, whose primary group number is `group`.
bool someone_else_has_as_primary(gid_t group, uid_t user) {
  bool found = false;
  ::setpwent();
  for (const passwd* account; !found && (account = ::getpwent()) != nullptr;)
    found = account->pw_gid == group && account->pw_uid != user;
  ::endpwent();
  return found;
}

// Whether any entry of the number `group` (groupadd -o makes more than one) lists someone but
// `name`.
bool some_entry_lists_another(gid_t group, const std::string& name) {
  // Only entries whose number is `group` have their members looked at. Any member whose name
  // differs from `name` sets found, and the outer loop then stops.
  bool found = false;
  ::setgrent();
  for (const struct group* entry; !found && (entry = ::getgrent()) != nullptr;)
    for (char** member = entry->gr_mem; entry->gr_gid == group && *member != nullptr; ++member)
      found = found || name != *member;
  ::endgrent();
  return found;
}

// Unique on the machine while the test runs: the process's number, then a count.
std::string unique_name(const std::string& prefix) {
  // For example, prefix "ravlot" in process 4242 gives "ravlot4242x0", then "ravlot4242x1".
  static int made_here = 0;
  return prefix + std::to_string(::getpid()) + "x" + std::to_string(made_here++);
}

// The account tools, with nothing of the test's environment.
RunResult run_tool(const std::string& tool, std::vector<std::string> args) {
  // The program path is absolute, so no lookup depends on the caller's PATH, and PATH is the only
  // variable the tool gets.
  return run_binary({.args = std::move(args),
                     .program = "/usr/sbin/" + tool,
                     .env = {{"PATH", "/usr/sbin:/usr/bin:/sbin:/bin"}}});
}

}  // namespace

// A group counts as private only when it has the user's name, lists no member but the user, has no
// other entry of the same number listing someone else, and is no other account's primary group.
// Any failed check, or an unknown user, gives nullopt.
std::optional<gid_t> private_group(uid_t user) {
  const passwd* account = ::getpwuid(user);
  if (account == nullptr) return std::nullopt;
  // The name and group are copied out of the password entry before the database walks below, which
  // may reuse the storage getpwuid returned.
  const std::string name = account->pw_name;
  const gid_t primary = account->pw_gid;
  const group* found = ::getgrgid(primary);
  if (found == nullptr || name != found->gr_name) return std::nullopt;
  for (char** member = found->gr_mem; *member != nullptr; ++member)
    if (name != *member) return std::nullopt;
  if (some_entry_lists_another(primary, name) || someone_else_has_as_primary(primary, user))
    return std::nullopt;
  return primary;
}

std::string group_called(gid_t gid) {
  const group* found = ::getgrgid(gid);
  // When no group has this number, the number itself is returned as text.
  return found != nullptr ? found->gr_name : std::to_string(gid);
}

// Given a primary group, the account joins it and no group is made. Without one, useradd makes a
// group of the account's own name. In both cases there is no home directory and a nologin shell.
Account::Account(std::optional<gid_t> primary) {
  name_ = unique_name("ravlot");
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
  // added_ is set before the lookup, so the destructor still deletes the account if getpwnam
  // fails. made_ is set only once uid_ and gid_ hold the account's numbers.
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

// --non-unique lets this entry reuse a group number already taken, with `member` as its only
// listed user. made_ records success, so the destructor deletes only what was made.
GroupEntry::GroupEntry(gid_t gid, const std::string& member) : name_(unique_name("ravlog")) {
  RunResult added = run_tool(
      "groupadd", {"--non-unique", "--gid", std::to_string(gid), "--users", member, name_});
  made_ = added.status == 0;
  EXPECT_TRUE(made_) << "groupadd " << name_ << " ended " << added.status << ": " << added.err;
}

GroupEntry::~GroupEntry() {
  if (!made_) return;
  // Forced: its number is an account's primary group.
  RunResult removed = run_tool("groupdel", {"--force", name_});
  EXPECT_EQ(removed.status, 0) << "groupdel " << name_ << ": " << removed.err;
}

}  // namespace ravlo::test
