// The cache folder of a project (echo files, generated manifests) is ravlo's own: another user's
// folder at its name, or a link of theirs, leads nowhere, and the run goes on as without one.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <functional>

#include "support/run_binary.h"
#include "support/serve_box.h"

namespace ravlo::test {
namespace {

namespace fs = std::filesystem;

TEST(ForeignCache, AnotherUsersCacheIsNotWrittenOneOwnLinkIsFollowed) {
  if (::geteuid() != 0) GTEST_SKIP() << "only root can make a folder of another user";
  const std::string text(600, 't');
  struct Case {
    const char* what;
    // Puts something at .pipe_cache; gives the folder the run would write into.
    std::function<std::string(const ServeBox&)> plant;
    bool written;
  } cases[] = {
      {"another user's link to a folder of ours",
       [](const ServeBox& box) {
         fs::create_directory(box.path("ours"));
         fs::create_symlink(box.path("ours"), box.path(".pipe_cache"));
         EXPECT_EQ(::lchown(box.path(".pipe_cache").c_str(), 65534, 65534), 0);
         return box.path("ours");
       },
       false},
      {"our link to a folder of another user",
       [](const ServeBox& box) {
         fs::create_directory(box.path("theirs"));
         EXPECT_EQ(::chown(box.path("theirs").c_str(), 65534, 65534), 0);
         fs::create_symlink(box.path("theirs"), box.path(".pipe_cache"));
         return box.path("theirs");
       },
       false},
      {"another user's folder",
       [](const ServeBox& box) {
         fs::create_directory(box.path(".pipe_cache"));
         EXPECT_EQ(::chown(box.path(".pipe_cache").c_str(), 65534, 65534), 0);
         return box.path(".pipe_cache");
       },
       false},
      {"our link to a folder of ours",
       [](const ServeBox& box) {
         fs::create_directory(box.path("ours"));
         fs::create_symlink(box.path("ours"), box.path(".pipe_cache"));
         return box.path("ours");
       },
       true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ServeBox box({"tr"});
    box.pipes(
        R"({"pipes": [{"name": "p", "nodes": [{"id": "n", "cmd": "tr", "args": ["t", "u"]}]}]})");
    const std::string folder = c.plant(box);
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
