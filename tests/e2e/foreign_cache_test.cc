// The cache folder of a project (echo files, generated manifests) is ravlo's own: another user's
// folder at its name, or a link of theirs on the way, leads nowhere, and the run goes on as
// without one; in a cache others can write, their files there are not ours either.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <filesystem>
#include <optional>
#include <vector>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "orchestrator/echo_guard.h"
#include "support/run_binary.h"
#include "support/serve_box.h"

namespace ravlo::test {
namespace {

namespace fs = std::filesystem;

// The names in `folder`, sorted.
std::vector<std::string> names_in(const std::string& folder) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder))
    names.push_back(entry.path().filename().string());
  std::ranges::sort(names);
  return names;
}

// Runs `p` (one node, t -> u) twice over `text` with a generated manifest: each output must be
// `outputs`', and standard error `err`.
void run_twice(const ServeBox& box, const std::string& text, std::array<char, 2> outputs,
               const std::string& err = "") {
  for (char node_output : outputs) {
    Invocation call = box.invocation({"run", "p", "--manifest", "auto"});
    call.stdin_text = text;
    RunResult run = run_binary(call);
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.out, std::string(text.size(), node_output) + "\n");
    EXPECT_EQ(run.err, err);
  }
}

constexpr const char* kPipes =
    R"({"pipes": [{"name": "p", "nodes": [{"id": "n", "cmd": "tr", "args": ["t", "u"]}]}]})";

TEST(ForeignCache, AnotherUsersCacheIsNotWrittenOneOwnLinkIsFollowed) {
  if (::geteuid() != 0) GTEST_SKIP() << "only root can make a folder of another user";
  const std::string text(600, 't');
  constexpr uid_t ours = 0, theirs = 65534;
  struct Case {
    const char* what;
    std::vector<uid_t> links;  // the owners of the links from .pipe_cache on; none: the folder
    uid_t folder_owner;
    std::string refused;  // the entry refused, which the manifest's line names; "": written
  } cases[] = {
      {"another user's link to a folder of ours", {theirs}, ours, ".pipe_cache"},
      {"our link to a folder of another user", {ours}, theirs, "folder"},
      {"another user's folder", {}, theirs, ".pipe_cache"},
      {"our link to a folder of ours", {ours}, ours, ""},
      {"our link to their link to a folder of ours", {ours, theirs}, ours, "hop1/link"},
      {"our links to a folder of ours", {ours, ours, ours}, ours, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ServeBox box({"tr"});
    box.pipes(kPipes);
    // The folder the run would write into.
    const std::string folder = box.path(c.links.empty() ? ".pipe_cache" : "folder");
    fs::create_directory(folder);
    ASSERT_EQ(::chown(folder.c_str(), c.folder_owner, c.folder_owner), 0);
    // Each link in a folder of its owner's, leading to the next.
    std::string next = folder;
    for (std::size_t hop = c.links.size(); hop-- > 0;) {
      const std::string at = hop == 0 ? box.path(".pipe_cache")
                                      : box.path(fmt::format("hop{}/link", hop));
      fs::create_directories(fs::path(at).parent_path());
      ::chown(fs::path(at).parent_path().c_str(), c.links[hop], c.links[hop]);
      fs::create_symlink(next, at);
      ASSERT_EQ(::lchown(at.c_str(), c.links[hop], c.links[hop]), 0);
      next = at;
    }
    // The node runs every time; the echo file and the manifests are kept only where they may be.
    const bool written = c.refused.empty();
    const std::string refused = c.refused == ".pipe_cache" ? c.refused : box.path(c.refused);
    run_twice(box, text, {'u', 'u'},
              written ? ""
                      : "ravlo: could not write the manifest " + refused +
                            ": owned by another user (uid 65534)\n");
    std::vector<std::string> names = names_in(folder);
    if (!written) {
      EXPECT_TRUE(names.empty()) << names.front();
      continue;
    }
    // The echo file, and the manifest of each run (one when both came in the same second).
    ASSERT_GE(names.size(), 2u);
    EXPECT_TRUE(names.front().starts_with("echo_")) << names.front();
    EXPECT_TRUE(names.back().starts_with("p-")) << names.back();
  }
}

// Our own cache may lead to a folder anyone can write (/dev/shm, say): a file of another user at
// an echo file's name, or a hard link of theirs, is neither an echo (to a nested run, the only one
// that passes a node over) nor written into.
TEST(ForeignCache, OthersFilesInASharedCacheAreNeverUsed) {
  if (::geteuid() != 0) GTEST_SKIP() << "only root can make a file of another user";
  const std::string text(600, 't');
  const std::string echo = orchestrator::echo_file_name(text, "p", "n");
  struct Case {
    const char* what;
    bool hard_link;  // their notes linked at the name; else their own far-future echo file
  } cases[] = {{"another user's echo file", false}, {"a hard link to another user's notes", true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ServeBox box({"tr"});
    box.env[orchestrator::kNestedRunMark] = orchestrator::kNestedRunMarkValue;
    box.pipes(kPipes);
    const std::string shared = box.path("shared");
    fs::create_directory(shared);
    ::chmod(shared.c_str(), 01777);
    fs::create_symlink(shared, box.path(".pipe_cache"));
    const std::string theirs = c.hard_link ? box.dir.write("notes", "their notes\n")
                                           : box.dir.write("shared/" + echo, "99999999999");
    if (c.hard_link) fs::create_hard_link(theirs, shared + "/" + echo);
    ASSERT_EQ(::chown(theirs.c_str(), 65534, 65534), 0);
    const std::string before = read_all(theirs);
    run_twice(box, text, {'u', 'u'});  // the node runs every time
    EXPECT_EQ(read_all(theirs), before);
  }
}

// In a team's folder (set-group-id, umask 002), the cache folder, its echo files and its manifests
// are still writable by their owner alone; and an echo file that the group may write holds no
// echo for a nested run, whatever time a member of the group put in it.
TEST(ForeignCache, UnderATeamsUmaskOnlyItsOwnerMayWriteTheCache) {
  ServeBox box({"tr"});
  box.pipes(kPipes);
  ASSERT_EQ(::chmod(box.dir.path().c_str(), 02775), 0);
  const std::string text(600, 't');
  Invocation call = box.invocation(
      {"-c", "umask 002 && exec \"$0\" \"$@\"", RAVLO_BINARY, "run", "p", "--manifest", "auto"});
  call.program = "/bin/sh";
  call.stdin_text = text;
  RunResult run = run_binary(call);
  EXPECT_EQ(run.status, 0) << run.err;
  const std::string cache = box.path(".pipe_cache");
  std::vector<std::string> names = names_in(cache);
  ASSERT_EQ(names.size(), 2u);
  auto mode_of = [](const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 ? st.st_mode & 07777 : 0;
  };
  EXPECT_EQ(mode_of(cache), 02755u);
  for (const std::string& name : names) EXPECT_EQ(mode_of(cache + "/" + name), 0644u) << name;

  const std::string echo = cache + "/" + orchestrator::echo_file_name(text, "p", "n");
  ASSERT_TRUE(fs::exists(echo));
  test::write_text(echo, "99999999999");
  ASSERT_EQ(::chmod(echo.c_str(), 0664), 0);
  call.env[orchestrator::kNestedRunMark] = orchestrator::kNestedRunMarkValue;
  run = run_binary(call);
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.err, "");
  EXPECT_EQ(run.out, std::string(text.size(), 'u') + "\n");
  EXPECT_EQ(mode_of(echo), 0644u);
}

// A manifest named after its pipe stays in the cache folder, whatever the pipe's name holds.
TEST(ForeignCache, ManifestNamesStayInTheCacheFolder) {
  for (const std::string name : {"team/build", "../../x"}) {
    SCOPED_TRACE(name);
    ServeBox box({"cat"});
    const std::string project = box.path("a/b/project");
    fs::create_directories(project);
    box.pipes(nlohmann::json{{"pipes", {{{"name", name}, {"nodes", {{{"cmd", "cat"}}}}}}}}.dump());
    Invocation call = box.invocation({"run", name, "--manifest", "auto", "--config",
                                      box.path("pipes.json")});
    call.cwd = project;
    call.stdin_text = "hi";
    RunResult run = run_binary(call);
    EXPECT_EQ(run.status, 0) << run.err;
    std::vector<std::string> names = names_in(project + "/.pipe_cache");
    ASSERT_EQ(names.size(), 1u);
    std::string stem = name;
    std::ranges::replace(stem, '/', '_');
    EXPECT_TRUE(names[0].starts_with(stem + "-")) << names[0];
    EXPECT_EQ(names_in(box.path("a/b")), std::vector<std::string>{"project"});
  }
}

}  // namespace
}  // namespace ravlo::test
