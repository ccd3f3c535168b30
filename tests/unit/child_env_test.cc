/*
 * Tests how the child environment is built and how program names are resolved to files, with PATH,
 * VIRTUAL_ENV, HOME and PIPX_BIN_DIR under control. The fixture saves and unsets those four
 * variables and points HOME at a folder inside a fresh temporary root; TearDown restores the
 * variables and working directory and deletes the root. Each test sets only what it needs and
 * checks a table of cases, mostly against files it creates with chosen permissions.
 */
#include "platform/child_env.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <optional>

#include "platform/fs.h"

namespace ravlo::platform {
namespace {

namespace fs = std::filesystem;

// A private folder, the variables these functions read and the working directory, all put
// back afterwards.
class ChildEnvTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = (fs::temp_directory_path() / "ravlo-env-XXXXXX").string();
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    root = pattern;
    for (const char* name : {"PATH", "VIRTUAL_ENV", "HOME", "PIPX_BIN_DIR"}) {
      const char* value = std::getenv(name);
      // nullopt marks a variable that was unset, so TearDown unsets it again rather than setting
      // it empty.
      saved[name] = value ? std::optional<std::string>(value) : std::nullopt;
      ::unsetenv(name);
    }
    cwd = fs::current_path();
    ::setenv("HOME", dir("home").c_str(), 1);
  }
  void TearDown() override {
    fs::current_path(cwd);
    for (const auto& [name, value] : saved)
      value ? ::setenv(name.c_str(), value->c_str(), 1) : ::unsetenv(name.c_str());
    fs::remove_all(root);
  }

  std::string dir(const std::string& relative) {
    fs::create_directories(root / relative);
    return (root / relative).string();
  }
  // A file at `relative` (folders made as needed) with the given mode.
  std::string file(const std::string& relative, fs::perms mode = fs::perms::owner_all) {
    fs::path path = root / relative;
    fs::create_directories(path.parent_path());
    std::ofstream(path) << "#!/bin/sh\n";
    fs::permissions(path, mode);
    return path.string();
  }
  static void set(const char* name, const std::string& value) { ::setenv(name, value.c_str(), 1); }

  fs::path root, cwd;
  std::map<std::string, std::optional<std::string>> saved;
};

TEST_F(ChildEnvTest, VirtualEnvBinGoesInFrontOfPathUnlessPathHoldsItsText) {
  // VIRTUAL_ENV's existing bin folder is prefixed to PATH unless PATH already holds it as a whole
  // entry; '/usr/bin:/bin' becomes bin + ':/usr/bin:/bin', and an unset or empty PATH still gets
  // bin + ':'.
  std::string venv = dir("Venv"), bin = dir("Venv/bin");
  set("VIRTUAL_ENV", venv);
  struct Case {
    std::optional<std::string> path;
    std::string expected;
  } cases[] = {
      {"/usr/bin:/bin", bin + ":/usr/bin:/bin"},
      {std::nullopt, bin + ":"},
      {"", bin + ":"},
      {"/x:" + bin, "/x:" + bin},    // at the end
      {bin + "2:/x", bin + "2:/x"},  // only the start of a longer entry
      {root.string() + "/VENV/bin", bin + ":" + root.string() + "/VENV/bin"},  // letter case counts
  };
  for (const auto& c : cases) {
    c.path ? set("PATH", *c.path) : (void)::unsetenv("PATH");
    EXPECT_EQ(build_child_env()["PATH"], c.expected) << c.path.value_or("(unset)");
  }
}

TEST_F(ChildEnvTest, WithoutVirtualEnvBinTheEnvironmentPassesUnchanged) {
  set("PATH", "/usr/bin");
  set("RAVLO_T_BAD", "\xFF");
  // A value that is not valid UTF-8 is absent from both the child environment and
  // platform::environment().
  EXPECT_EQ(build_child_env(), platform::environment());
  EXPECT_FALSE(build_child_env().contains("RAVLO_T_BAD"));
  set("VIRTUAL_ENV", dir("venv-without-bin"));
  // A venv without a bin folder leaves PATH as it is.
  EXPECT_EQ(build_child_env()["PATH"], "/usr/bin");
  ::unsetenv("RAVLO_T_BAD");
}

TEST_F(ChildEnvTest, PathSearchOrderAndCandidates) {
  std::string a = dir("a"), b = dir("b"), c = dir("c");
  file("a/tool", fs::perms::owner_read | fs::perms::owner_write);  // not executable
  dir("b/tool");                                                   // a folder
  std::string in_c = file("c/tool");
  std::string in_cwd = file("work/tool");
  fs::current_path(root / "work");
  struct Case {
    std::string path;
    std::optional<std::string> found;
  } cases[] = {
      {a + ":" + b + ":" + c, in_c},
      {a + "::" + c, "tool"},  // the empty segment is the working directory, at its place
      {c + ":", in_c},
      {a + ":", "tool"},
      {":" + c, "tool"},
      {a + ":" + b, std::nullopt},
      {" " + c, std::nullopt},  // segments are not trimmed
  };
  // Walking a:b:c, a's tool is skipped for lacking execute permission and b's for being a folder,
  // so c's is found; an empty segment stands for the working directory and yields the relative
  // name 'tool' at its position.
  for (const auto& tc : cases)
    EXPECT_EQ(find_executable_on_path("tool", tc.path), tc.found) << tc.path;
  EXPECT_EQ(find_executable_on_path(in_c, "/nowhere"),
            in_c);  // an absolute name replaces the folder
  // A name holding a '/' is the file it names, never one found in a PATH folder.
  file("c/other");
  // With a slash the name is taken relative to the working directory, root/work, where 'other'
  // does not exist, so folder c is never searched.
  EXPECT_EQ(find_executable_on_path("./other", c), std::nullopt);
  EXPECT_EQ(find_executable_on_path("./tool", c), "./tool");
  set("PATH", c);
  EXPECT_EQ(resolve_executable("./other"), "./other");
  EXPECT_EQ(resolve_executable("../c/other"), "../c/other");
  ::unsetenv("PATH");

  // A nullopt path argument means the PATH variable is read, so with PATH unset nothing is found.
  EXPECT_EQ(find_executable_on_path("tool", std::nullopt), std::nullopt);  // PATH unset
  set("PATH", c);
  EXPECT_EQ(find_executable_on_path("tool", std::nullopt), in_c);
  EXPECT_EQ(find_executable_on_path("tool", a), std::nullopt);
}

TEST_F(ChildEnvTest, ResolveExecutableFallsBackToHomeFoldersThenTheName) {
  set("PATH", dir("empty"));
  EXPECT_EQ(resolve_executable("rg"), "rg");
  // These checks fix the order: PATH first, then ~/.local/bin, then PIPX_BIN_DIR, and the bare
  // name when none holds it.
  std::string pipx = file("pipx/rg");
  set("PIPX_BIN_DIR", root.string() + "/pipx");
  EXPECT_EQ(resolve_executable("rg"), pipx);
  std::string local = file("home/.local/bin/rg");
  EXPECT_EQ(resolve_executable("rg"), local);  // ~/.local/bin comes first
  std::string on_path = file("empty/rg");
  EXPECT_EQ(resolve_executable("rg"), on_path);  // PATH before both

  std::string venv = dir("venv");
  std::string in_venv = file("venv/bin/rg");
  set("VIRTUAL_ENV", venv);
  // With VIRTUAL_ENV set, lookup uses the child's PATH, which puts venv/bin ahead of the folder
  // that already held rg.
  EXPECT_EQ(resolve_executable("rg"), in_venv);  // the child's PATH, venv first
}

TEST_F(ChildEnvTest, ResolveExecutableKeepsAbsoluteFilesAndNamesFoundNowhere) {
  std::string plain = file("x/prog", fs::perms::owner_read);
  // An absolute path comes back as given, even when it is not executable or is a folder.
  EXPECT_EQ(resolve_executable(plain), plain);
  std::string folder = dir("x/folder");
  EXPECT_EQ(resolve_executable(folder), folder);
  // A name holding a blank is not split, and found nowhere, it comes back whole.
  EXPECT_EQ(resolve_executable("two words"), "two words");
}

TEST_F(ChildEnvTest, ResolvePythonPrefersTheVirtualEnv) {
  set("PATH", dir("p1") + ":" + dir("p2"));
  EXPECT_EQ(resolve_python(), "python3");
  std::string python3 = file("p1/python3");
  EXPECT_EQ(resolve_python(), python3);
  std::string python = file("p2/python");
  EXPECT_EQ(resolve_python(), python);  // python before python3, whatever the folder order

  set("VIRTUAL_ENV", dir("venv"));
  EXPECT_EQ(resolve_python(), python);                                   // no bin/python there
  std::string in_venv = file("venv/bin/python", fs::perms::owner_read);  // any kind counts
  EXPECT_EQ(resolve_python(), in_venv);
}

}  // namespace
}  // namespace ravlo::platform
