#include "orchestrator/tee.h"

#include <gtest/gtest.h>
#include <re2/re2.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>

#include "platform/clock.h"
#include "support/sandbox.h"

namespace ravlo::orchestrator {
namespace {

class Tee : public ::testing::Test {
 protected:
  test::TempDir dir;
  test::ScopedCwd cwd{dir.path()};
  static config::TeeConfig file(std::string path, std::string mode = "append",
                                std::string sink = "file") {
    return {std::move(sink), std::move(path), std::move(mode)};
  }
};

// The marker line, with its time replaced by T.
std::string without_times(std::string text) {
  static const RE2 kTime(R"(\| \d{4}-\d\d-\d\dT\d\d:\d\d:\d\d(\.\d{3}|\.\d{6}|\.\d{9})?\+00:00\])");
  RE2::GlobalReplace(&text, kTime, "| T]");
  return text;
}

TEST_F(Tee, OnlyFileSinksWithAPath) {
  EXPECT_EQ(tee_to_file(file("out.txt", "append", "File"), "x", "n", std::nullopt), std::nullopt);
  EXPECT_EQ(tee_to_file(file("out.txt", "append", "stderr"), "x", "n", std::nullopt), std::nullopt);
  EXPECT_EQ(tee_to_file(file(""), "x", "n", std::nullopt), std::nullopt);
  EXPECT_EQ(test::read_all("out.txt"), "");
}

TEST_F(Tee, PathPlaceholders) {
  auto today = util::iso_date(platform::now_utc());
  auto path = tee_to_file(file("logs/{iso_date}/{tool_name}.txt"), "body", "n", "cli:run");
  ASSERT_TRUE(path);
  EXPECT_EQ(*path, "logs/" + today + "/cli_run.txt");
  EXPECT_EQ(without_times(test::read_all(*path)), "body\n--- [Morvane: Tee @ n | T] ---\n");

  struct Case {
    std::optional<std::string> tool;
    const char* name;
  };
  const Case cases[] = {
      {std::nullopt, "unknown"},
      {"a b:c/d.e", "a_b_c_d_e"},
      {"keep-these_9", "keep-these_9"},
      {"caf\xC3\xA9 \xD0\x96\xE2\x80\xBF", "caf\xC3\xA9_\xD0\x96\xE2\x80\xBF"},  // é, Ж, U+203F
      {"\xF0\x9F\x93\x8A{x}", "__x_"},  // one underscore per character
  };
  for (const auto& c : cases)
    EXPECT_EQ(expand_tee_path("{tool_name}|{tool_name}|{other}", c.tool),
              std::string(c.name) + "|" + c.name + "|{other}");
  EXPECT_EQ(expand_tee_path("plain/path.log", "t"), "plain/path.log");
}

TEST_F(Tee, AppendKeepsEveryCopyOtherModesTruncate) {
  ASSERT_TRUE(tee_to_file(file("a.log"), "one\n", "first", std::nullopt));
  ASSERT_TRUE(tee_to_file(file("a.log"), "two", "second", std::nullopt));
  EXPECT_EQ(without_times(test::read_all("a.log")),
            "one\n\n--- [Morvane: Tee @ first | T] ---\n"
            "two\n--- [Morvane: Tee @ second | T] ---\n");

  ASSERT_TRUE(tee_to_file(file("b.log", "overwrite"), "one", "first", std::nullopt));
  ASSERT_TRUE(tee_to_file(file("b.log", "Append"), "two", "second", std::nullopt));
  EXPECT_EQ(without_times(test::read_all("b.log")), "two\n--- [Morvane: Tee @ second | T] ---\n");
  {  // a copy that cannot be written whole leaves the previous one as it was
    test::ScopedFileSizeLimit full_disk(4096);
    EXPECT_EQ(tee_to_file(file("b.log", "w"), std::string(8192, 'x'), "third", std::nullopt),
              std::nullopt);
  }
  EXPECT_EQ(without_times(test::read_all("b.log")), "two\n--- [Morvane: Tee @ second | T] ---\n");
}

TEST_F(Tee, OverwritingThroughASymbolicLinkKeepsTheLink) {
  test::write_text("real.log", "old");
  std::filesystem::create_symlink("real.log", "latest.log");
  ASSERT_EQ(tee_to_file(file("latest.log", "w"), "new", "n", std::nullopt), "latest.log");
  EXPECT_TRUE(std::filesystem::is_symlink("latest.log"));
  EXPECT_EQ(without_times(test::read_all("real.log")), "new\n--- [Morvane: Tee @ n | T] ---\n");
}

TEST_F(Tee, UnwritablePathsGiveNothing) {
  test::write_text("blocker", "a file in the way");
  EXPECT_EQ(tee_to_file(file("blocker/sub/out.txt"), "x", "n", std::nullopt), std::nullopt);
  EXPECT_EQ(tee_to_file(file(dir.path()), "x", "n", std::nullopt), std::nullopt);  // a folder
  EXPECT_EQ(tee_to_file(file(std::string("a\0b", 3)), "x", "n", std::nullopt), std::nullopt);
  EXPECT_EQ(test::read_all("a"), "");
}

// A tee path in a folder others can write (/tmp, a 1777 folder): what another user put at the
// name, a link to a file of ours or a file of theirs, is neither followed nor written, in either
// mode; the copy is left out. Our own link there is followed, our own file written.
TEST_F(Tee, InAFolderOthersCanWriteTheirLinkOrFileAtTheNameIsRefused) {
  if (::geteuid() != 0) GTEST_SKIP() << "only root can make a file of another user";
  std::filesystem::create_directories("shared");
  ASSERT_EQ(::chmod("shared", 01777), 0);
  const std::string precious = dir.write("precious", "root's own\n");
  ::chmod(precious.c_str(), 0600);
  struct Case {
    const char* what;
    bool link;
    uid_t owner;  // of the link, or of the file, at the name
    bool copied;
  } cases[] = {
      {"their link to our file", true, 65534, false},
      {"their file", false, 65534, false},
      {"our link to our file", true, 0, true},
      {"our file", false, 0, true},
  };
  for (const Case& c : cases)
    for (const char* mode : {"append", "overwrite"}) {
      SCOPED_TRACE(std::string(c.what) + ", " + mode);
      const std::string at = "shared/copy.txt", target = c.link ? precious : at;
      test::write_text(precious, "root's own\n");
      std::filesystem::remove(at);
      if (c.link)
        std::filesystem::create_symlink(precious, at);
      else
        test::write_text(at, "root's own\n");
      ASSERT_EQ(::lchown(at.c_str(), c.owner, c.owner), 0);
      auto copied = tee_to_file(file(at, mode), "text", "n", std::nullopt);
      EXPECT_EQ(copied.has_value(), c.copied);
      const std::string kept = test::read_all(target);
      if (c.copied)
        EXPECT_NE(kept.find("text\n--- [Morvane: Tee @ n"), std::string::npos) << kept;
      else
        EXPECT_EQ(kept, "root's own\n");
    }
}

// Folders on the way to a tee path are made as the copy is opened: where others can write, not
// where another user's link leads (a folder of ours), however deep the rest of the path goes.
TEST_F(Tee, FoldersAreNotMadeThroughAnotherUsersLink) {
  if (::geteuid() != 0) GTEST_SKIP() << "only root can make a link of another user";
  std::filesystem::create_directories("shared");
  ASSERT_EQ(::chmod("shared", 01777), 0);
  std::filesystem::create_directories("ours");
  for (uid_t owner : {65534u, 0u}) {
    SCOPED_TRACE(owner);
    std::filesystem::remove("shared/link");
    std::filesystem::create_symlink(dir.path("ours"), "shared/link");
    ASSERT_EQ(::lchown("shared/link", owner, owner), 0);
    auto copied = tee_to_file(file("shared/link/new/copy.txt"), "text", "n", std::nullopt);
    EXPECT_EQ(copied.has_value(), owner == 0);
    EXPECT_EQ(std::filesystem::exists("ours/new"), owner == 0);
  }
}

}  // namespace
}  // namespace ravlo::orchestrator
