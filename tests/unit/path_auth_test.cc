/*
 * Checks how the server decides whether a path may be used: file URIs become paths, a
 * colon-separated root list is split, paths are normalised through symbolic links and components
 * that do not exist, and the result is accepted only when it lies inside a root. The fixture makes
 * a canonical temporary folder, moves the working directory into it and unsets
 * PIPE_AUTHORIZED_ROOT, so each test sets the roots it needs. The initialize tests check only how
 * announced roots are collected and merged.
 */
#include <gtest/gtest.h>

#include <filesystem>

#include "platform/fs.h"
#include "server/client_roots.h"
#include "server/file_uri.h"
#include "server/initialize.h"
#include "server/path_auth.h"
#include "support/sandbox.h"

namespace ravlo::server {
namespace {

using test::ScopedCwd;
using test::ScopedEnv;
using test::TempDir;

// Only the lowercase file: scheme followed by two slashes is accepted. Each %XX escape needs two
// hex digits of either case, and the decoded bytes must form valid UTF-8; otherwise the result is
// empty. For example, %41%6a%6A gives Ajj, while a plus sign stays as written.
TEST(FileUri, DecodesEscapesAndRefusesTheRest) {
  using O = std::optional<std::string>;
  struct Case {
    const char* uri;
    O want;
  } cases[] = {
      {"file:///work/My%20Project", "/work/My Project"},
      {"file:///work/x%41%6a%6A", "/work/xAjj"},
      {"file:///a+b", "/a+b"},
      {"file://server/share", "server/share"},  // the host stays, as a relative first component
      {"file://", ""},
      {"file:///caf%C3%A9", "/caf\xC3\xA9"},
      {"file:///a%2", O{}},
      {"file:///a%zz", O{}},
      {"file:///a%", O{}},
      {"file:///a%FF", O{}},  // not UTF-8
      {"FILE:///x", O{}},
      {"file:/x", O{}},
      {"http://x/y", O{}},
  };
  for (const Case& c : cases) EXPECT_EQ(file_uri_to_path(c.uri), c.want) << c.uri;
  // The expected string is built with an explicit length of 4, so the decoded NUL and the b after
  // it take part in the comparison instead of ending the literal.
  EXPECT_EQ(file_uri_to_path("file:///a%00b"), std::string("/a\0b", 4));  // normalising refuses it
}

// A colon inside double quotes belongs to the entry, and quote marks are dropped wherever they
// stand, so /p"q"r joins into /pqr. Empty entries, including the one after a trailing colon, are
// kept.
TEST(RootList, ColonsSplitOutsideQuotes) {
  using V = std::vector<std::string>;
  EXPECT_EQ(split_root_list(R"(/a:"/x:y":/b)"), (V{"/a", "/x:y", "/b"}));
  EXPECT_EQ(split_root_list("/a::/b:"), (V{"/a", "", "/b", ""}));
  EXPECT_EQ(split_root_list(R"(/p"q"r)"), (V{"/pqr"}));
  EXPECT_EQ(split_root_list("/a"), (V{"/a"}));
}

// A path is inside a root only when it equals the root or continues it after a slash, so
// /workspace does not match /work. The root / admits every absolute path, but / itself is outside
// /work, and an empty list admits nothing.
TEST(InsideRoots, WholeComponents) {
  const std::vector<std::string> roots = {"/work"};
  EXPECT_TRUE(is_inside_roots("/work", roots));
  EXPECT_TRUE(is_inside_roots("/work/src/a.txt", roots));
  EXPECT_FALSE(is_inside_roots("/workspace/a.txt", roots));
  EXPECT_FALSE(is_inside_roots("/WORK/a.txt", roots));  // the file system tells case apart
  EXPECT_FALSE(is_inside_roots("/", roots));
  EXPECT_TRUE(is_inside_roots("/anything", {"/"}));
  EXPECT_FALSE(is_inside_roots("/work/a", {}));
}

// Members initialise in declaration order: the folder is made, its canonical name is taken, then
// the working directory moves there and the variable is unset. All of this is undone in reverse
// order when the test ends.
class PathAuthTest : public ::testing::Test {
 protected:
  TempDir tmp;
  std::string base = platform::canonicalize(tmp.path()).value();
  ScopedCwd cwd{base};
  ScopedEnv roots_env{"PIPE_AUTHORIZED_ROOT", std::nullopt};

  // Each kind of link the walk must follow is made here: to a file, to a missing target, to a
  // folder, a relative target read from the link's own folder, and a link naming itself, which can
  // never resolve.
  void SetUp() override {
    tmp.write("root/in.txt", "in\n");
    tmp.write("root/sub/deep.txt", "deep\n");
    tmp.write("outside/secret.txt", "secret\n");
    std::filesystem::create_symlink(base + "/outside/secret.txt", base + "/root/link");
    std::filesystem::create_symlink(base + "/outside/later.txt", base + "/root/dangling");
    std::filesystem::create_symlink(base + "/outside", base + "/root/outdir");
    std::filesystem::create_symlink("../outside/gone", base + "/root/relative");
    std::filesystem::create_symlink("loop", base + "/root/loop");
  }
};

// Relative paths resolve against the working directory, and an empty path names it. . and doubled
// slashes collapse, and .. above / stays at /. A file used as a folder, as in in.txt/.., is not
// refused by this step.
TEST_F(PathAuthTest, NormalisedThroughLinksAndMissingComponents) {
  struct Case {
    std::string path, want;
  } cases[] = {
      {"root/in.txt", base + "/root/in.txt"},
      {"./root//sub/../in.txt", base + "/root/in.txt"},
      {"", base},
      {base + "/root/link", base + "/outside/secret.txt"},
      // Not there: ".." still takes off the component before it, and links still count.
      {base + "/root/missing/../../outside/x", base + "/outside/x"},
      {base + "/root/dangling", base + "/outside/later.txt"},
      {base + "/root/outdir/new/file", base + "/outside/new/file"},
      {base + "/root/in.txt/../sub", base + "/root/sub"},
      {base + "/root/relative/x", base + "/outside/gone/x"},
      {"/../..", "/"},
  };
  for (const Case& c : cases) EXPECT_EQ(normalize_path(c.path), c.want) << c.path;
  // The explicit length of 21 keeps the bytes after the embedded NUL, so the function sees them
  // and must refuse the whole path rather than a truncated one.
  EXPECT_FALSE(normalize_path(std::string("root/in.txt\0/../../x", 21)));
}

// A walk that has spent the system's limit on links (here on a loop) names nothing: taken as
// written, the links after it would stay unresolved and "link" would let the secret through.
TEST_F(PathAuthTest, LinksPastTheSystemLimitNameNothing) {
  ScopedEnv env("PIPE_AUTHORIZED_ROOT", base + "/root");
  for (std::string path :
       {base + "/root/loop/../link", base + "/root/loop/x", std::string("root/loop/../in.txt")}) {
    // Both functions must fail with the system's message for too many links, rather than
    // authorize_path turning the error into an access denial.
    for (const Result<std::string>& got : {normalize_path(path), authorize_path(path)}) {
      ASSERT_FALSE(got) << path << " gave " << *got;
      EXPECT_EQ(got.error(), "Too many levels of symbolic links") << path;
    }
  }
}

// A normalised path that leaves the root is refused, whether it gets there by .., a link, a
// dangling link or a linked folder. A sibling whose name starts with the root's name is refused
// too. The relative in.txt resolves against the working directory, which is not a root here. A
// path inside the root that does not exist yet is accepted.
TEST_F(PathAuthTest, OnlyInsideTheRoots) {
  ScopedEnv env("PIPE_AUTHORIZED_ROOT", base + "/root");
  const std::string denied_suffix =
      ". The path must be within the authorized workspace roots.";
  EXPECT_EQ(authorize_path("root/in.txt"), base + "/root/in.txt");
  EXPECT_EQ(authorize_path(base + "/root"), base + "/root");
  EXPECT_EQ(authorize_path(base + "/root/new.txt"), base + "/root/new.txt");
  for (std::string path : {base + "/root/../outside/secret.txt",
                           base + "/root/missing/../../outside/secret.txt",
                           base + "/root/link", base + "/root/dangling",
                           base + "/root/outdir/new", base + "/rootx/a", std::string("in.txt"),
                           std::string("root/in.txt\0/../../outside/secret.txt", 38)}) {
    Result<std::string> got = authorize_path(path);
    ASSERT_FALSE(got) << path;
    // The message quotes the path as the caller gave it, not its normalised form, so the NUL case
    // carries all 38 bytes into the text.
    EXPECT_EQ(got.error(), "Access denied for path: " + path + denied_suffix);
  }
}

TEST_F(PathAuthTest, RootListFromTheEnvironment) {
  tmp.write("x:y/a.txt", "a\n");
  ScopedEnv env("PIPE_AUTHORIZED_ROOT", "/nowhere:\"" + base + "/x:y\"");
  // A root that does not exist is kept in the list; only the quote marks are removed.
  EXPECT_EQ(authorized_roots(), (std::vector<std::string>{"/nowhere", base + "/x:y"}));
  EXPECT_TRUE(authorize_path("x:y/a.txt"));
  EXPECT_FALSE(authorize_path("root/in.txt"));  // the working directory is no root now
  // Setting the variable again while the earlier ScopedEnv is still alive shows that
  // authorize_path reads the roots on each call, not once.
  ScopedEnv empty_entry("PIPE_AUTHORIZED_ROOT", "/nowhere:");
  EXPECT_TRUE(authorize_path("root/in.txt"));  // an empty entry stands for it
}

// An empty variable leaves no roots, so the working directory becomes the only one, and an
// absolute path elsewhere is refused.
TEST_F(PathAuthTest, WorkingDirectoryWhenThereAreNoRoots) {
  ScopedEnv empty("PIPE_AUTHORIZED_ROOT", "");
  EXPECT_EQ(authorized_roots(), std::vector<std::string>{base});
  EXPECT_EQ(authorize_path("root/in.txt"), base + "/root/in.txt");
  EXPECT_FALSE(authorize_path("/etc/passwd"));
}

// Workspace folders come first, then rootUri, then rootPath. Entries of the wrong shape, a uri
// that is not a string, a non-file scheme and a URI that fails to decode are all skipped. The
// relative rootPath resolves against the working directory. The escaped first uri decodes to the
// same path as the last, and both are kept, which leaves duplicate removal to append_unique_roots.
TEST_F(PathAuthTest, RootsAnnouncedInInitialize) {
  const nlohmann::json params = {
      {"workspaceFolders",
       {{{"uri", "file://" + base + "/root/s%75b"}},
        {{"uri", 5}},
        {{"uri", "https://x"}},
        {{"name", "no uri"}},
        "not an object",
        {{"uri", "file://" + base + "/root/sub"}}}},
      {"rootUri", "file:///a%zz"},
      {"rootPath", "outside"}};
  EXPECT_EQ(collect_initialize_roots(params),
            (std::vector<std::string>{base + "/root/sub", base + "/root/sub", base + "/outside"}));
  // Wrong types at every key, including a null rootPath, give an empty list rather than an error.
  // A params value that is not an object does the same.
  EXPECT_EQ(collect_initialize_roots({{"workspaceFolders", "x"}, {"rootUri", 1}, {"rootPath", nullptr}}),
            std::vector<std::string>{});
  EXPECT_EQ(collect_initialize_roots(nlohmann::json::array()), std::vector<std::string>{});

  // Each new root is added once, in first-seen order, and roots already in the list keep their
  // places.
  std::vector<std::string> list = {"/a"};
  append_unique_roots(list, {"/b", "/a", "/b", "/c"});
  EXPECT_EQ(list, (std::vector<std::string>{"/a", "/b", "/c"}));
}

}  // namespace
}  // namespace ravlo::server
