// The owner, mode and link rules are seen end to end through the binary (python_commands_test);
// here what the walk meets besides files and folders, and the trees it will not walk.
#include "platform/private_tree.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <functional>

#include "support/sandbox.h"

namespace ravlo::platform {
namespace {

namespace fs = std::filesystem;

TEST(PrivateTree, OnlyFilesAndFoldersAndNoTreeBeyondAnyPackage) {
  struct Case {
    const char* what;
    std::function<void(const std::string& tree)> add;
  } cases[] = {
      {"a named pipe", [](const std::string& tree) { ::mkfifo((tree + "/p").c_str(), 0644); }},
      {"folders 40 deep",
       [](const std::string& tree) {
         std::string folder = tree;
         for (int i = 0; i < 40; ++i) ::mkdir((folder += "/d").c_str(), 0755);
       }},
      {"twenty thousand files",
       [](const std::string& tree) {
         for (int i = 0; i < 20000; ++i)
           ::close(::open((tree + "/" + std::to_string(i)).c_str(), O_CREAT | O_WRONLY, 0644));
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    test::TempDir dir;
    const std::string tree = fs::canonical(dir.path()).string() + "/python";
    ASSERT_EQ(::mkdir(tree.c_str(), 0755), 0);
    ::chmod(dir.write("python/morvane/__init__.py", "").c_str(), 0644);
    ::chmod((tree + "/morvane").c_str(), 0755);
    ASSERT_TRUE(is_private_tree(tree, ::geteuid()));
    c.add(tree);
    EXPECT_FALSE(is_private_tree(tree, ::geteuid()));
  }
  EXPECT_FALSE(is_private_tree("relative/python", ::geteuid()));
}

}  // namespace
}  // namespace ravlo::platform
