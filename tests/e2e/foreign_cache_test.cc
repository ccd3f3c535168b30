// The cache folder of a project (echo files, generated manifests) is ravlo's own: another user's
// folder at its name, or a link of theirs, leads nowhere, and the run goes on as without one.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <optional>

#include "support/run_binary.h"
#include "support/serve_box.h"

namespace ravlo::test {
namespace {

namespace fs = std::filesystem;

TEST(ForeignCache, AnotherUsersCacheIsNotWrittenOneOwnLinkIsFollowed) {
  if (::geteuid() != 0) GTEST_SKIP() << "only root can make a folder of another user";
  const std::string text(600, 't');
  constexpr uid_t ours = 0, theirs = 65534;
  struct Case {
    const char* what;
    std::optional<uid_t> link_owner;  // a link at .pipe_cache to the folder; none: the folder
    uid_t folder_owner;
    bool written;
  } cases[] = {
      {"another user's link to a folder of ours", theirs, ours, false},
      {"our link to a folder of another user", ours, theirs, false},
      {"another user's folder", std::nullopt, theirs, false},
      {"our link to a folder of ours", ours, ours, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ServeBox box({"tr"});
    box.pipes(
        R"({"pipes": [{"name": "p", "nodes": [{"id": "n", "cmd": "tr", "args": ["t", "u"]}]}]})");
    // The folder the run would write into.
    const std::string folder = box.path(c.link_owner ? "folder" : ".pipe_cache");
    fs::create_directory(folder);
    ASSERT_EQ(::chown(folder.c_str(), c.folder_owner, c.folder_owner), 0);
    if (c.link_owner) {
      fs::create_symlink(folder, box.path(".pipe_cache"));
      ASSERT_EQ(::lchown(box.path(".pipe_cache").c_str(), *c.link_owner, *c.link_owner), 0);
    }
    // A second visit is an echo, passed over, only where the echo file could be kept.
    for (char node_output : {'u', c.written ? 't' : 'u'}) {
      Invocation call = box.invocation({"run", "p", "--manifest", "auto"});
      call.stdin_text = text;
      RunResult run = run_binary(call);
      EXPECT_EQ(run.status, 0) << run.err;
      EXPECT_EQ(run.out, std::string(text.size(), node_output) + "\n");
      EXPECT_EQ(run.err, "");
    }
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder))
      names.push_back(entry.path().filename().string());
    if (!c.written) {
      EXPECT_TRUE(names.empty()) << names.front();
      continue;
    }
    std::ranges::sort(names);
    // The echo file, and the manifest of each run (one when both came in the same second).
    ASSERT_GE(names.size(), 2u);
    EXPECT_TRUE(names.front().starts_with("echo_")) << names.front();
    EXPECT_TRUE(names.back().starts_with("p-")) << names.back();
  }
}

}  // namespace
}  // namespace ravlo::test
