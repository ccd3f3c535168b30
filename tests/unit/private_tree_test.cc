// The owner, mode and link rules are seen end to end through the binary (python_commands_test);
// here what the walk meets besides files and folders, the trees it will not walk, the group
// that counts as the owner, and the entry each refusal names.
#include "onboarding/private_tree.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <functional>

#include "support/accounts.h"
#include "support/sandbox.h"

namespace ravlo::onboarding {
namespace {

namespace fs = std::filesystem;

TEST(PrivateTree, NamesTheFirstEntryRefusedAndWhy) {
  const bool root = ::geteuid() == 0;
  const std::optional<gid_t> own_group = test::private_group(::geteuid());
  std::string deep;  // the first folder past the depth bound, below the tree
  for (int i = 0; i <= 32; ++i) deep += "/d";
  struct Case {
    const char* what;
    std::function<void(const std::string& tree)> add;
    std::string entry, reason;  // entry: below the tree; both empty when it is accepted
    bool runs = true;           // false: this account cannot make the change
  } cases[] = {
      {"a named pipe", [](const std::string& tree) { ::mkfifo((tree + "/p").c_str(), 0644); },
       "/p", "is not a folder or a regular file"},
      {"a link to a file of the tree",
       [](const std::string& tree) { ::symlink("__init__.py", (tree + "/l.py").c_str()); },
       "/l.py", "is a symbolic link"},
      {"folders 40 deep",
       [](const std::string& tree) {
         std::string folder = tree;
         for (int i = 0; i < 40; ++i) ::mkdir((folder += "/d").c_str(), 0755);
       },
       deep, "is nested too deep"},
      {"twenty thousand files",
       [](const std::string& tree) {
         for (int i = 0; i < 20000; ++i)
           ::close(::open((tree + "/" + std::to_string(i)).c_str(), O_CREAT | O_WRONLY, 0644));
       },
       "", "holds too many entries"},
      {"a file writable by others",
       [](const std::string& tree) { ::chmod((tree + "/__init__.py").c_str(), 0646); },
       "/__init__.py", "is writable by others"},
      // What umask 002 makes with the owner's private group: as good as the owner's.
      {"folders and files writable by the owner's private group",
       [&](const std::string& tree) {
         for (const std::string& entry : {tree, tree + "/__init__.py"}) {
           ASSERT_EQ(::chown(entry.c_str(), -1, *own_group), 0);
           ::chmod(entry.c_str(), entry == tree ? 0775 : 0664);
         }
       },
       "", "", own_group.has_value()},
      {"a file writable by another group",
       [](const std::string& tree) {
         ASSERT_EQ(::chown((tree + "/__init__.py").c_str(), -1, 65534), 0);
         ::chmod((tree + "/__init__.py").c_str(), 0664);
       },
       "/__init__.py", "is writable by group " + test::group_called(65534), root},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    if (!c.runs) continue;
    test::TempDir dir;
    const std::string tree = fs::canonical(dir.path()).string() + "/morvane";
    ::chmod(dir.write("morvane/__init__.py", "").c_str(), 0644);
    ::chmod(tree.c_str(), 0755);
    ASSERT_TRUE(check_private_tree(tree, ::geteuid()));
    c.add(tree);
    const auto checked = check_private_tree(tree, ::geteuid());
    if (c.reason.empty()) {
      EXPECT_TRUE(checked) << checked.error().entry << " " << checked.error().reason;
    } else {
      ASSERT_FALSE(checked);
      EXPECT_EQ(checked.error().entry, tree + c.entry);
      EXPECT_EQ(checked.error().reason, c.reason);
    }
  }
}

TEST(PrivateTree, APathThatLeadsNowhere) {
  test::TempDir dir;
  const std::string top = fs::canonical(dir.path()).string();
  ::chmod(dir.write("file", "").c_str(), 0644);
  struct Case {
    std::string path, entry, reason;
  } cases[] = {
      {"relative/morvane", "relative/morvane", "is not an absolute path"},
      {top + "/missing/morvane", top + "/missing", "cannot be read: No such file or directory"},
      {top + "/file/morvane", top + "/file", "is not a folder"},
      {top + "/file", top + "/file", "is not a folder"},
      {top + "/../morvane", top + "/../morvane", "is not a plain path"},
  };
  for (const Case& c : cases) {
    const auto checked = check_private_tree(c.path, ::geteuid());
    ASSERT_FALSE(checked) << c.path;
    EXPECT_EQ(checked.error().entry, c.entry);
    EXPECT_EQ(checked.error().reason, c.reason);
  }
}

}  // namespace
}  // namespace ravlo::onboarding
