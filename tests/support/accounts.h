#pragma once
// The account facts a test of the private-group rule expects, read here on their own so that
// the expectation does not come from the code under test; and accounts made for one test.
#include <sys/types.h>

#include <optional>
#include <string>

namespace ravlo::test {

// The primary group of `user` when it has the user's name, no other member in any entry of its
// number and is no other user's primary group.
std::optional<gid_t> private_group(uid_t user);

// The group's name, else its number.
std::string group_called(gid_t group);

// An account of the machine for the test's lifetime (root only): with a group of its own name,
// or with `primary` as its primary group and none of its own. No home folder, no login. Gone,
// with the group made for it, at the end of the scope; the accounts made later go first.
class Account {
 public:
  explicit Account(std::optional<gid_t> primary = std::nullopt);
  ~Account();
  Account(const Account&) = delete;
  Account& operator=(const Account&) = delete;

  bool made() const { return made_; }  // false: a test failure says why
  const std::string& name() const { return name_; }
  uid_t uid() const { return uid_; }
  gid_t gid() const { return gid_; }

 private:
  std::string name_;
  bool added_ = false, made_ = false;
  uid_t uid_ = 0;
  gid_t gid_ = 0;
};

// A further group entry of the number `gid` (groupadd -o) listing `member`, for the test's
// lifetime (root only). Gone at the end of the scope, though its number is a primary group.
class GroupEntry {
 public:
  GroupEntry(gid_t gid, const std::string& member);
  ~GroupEntry();
  GroupEntry(const GroupEntry&) = delete;
  GroupEntry& operator=(const GroupEntry&) = delete;

  bool made() const { return made_; }  // false: a test failure says why

 private:
  std::string name_;
  bool made_ = false;
};

}  // namespace ravlo::test
