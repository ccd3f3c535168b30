#include "orchestrator/manifest.h"

#include <gtest/gtest.h>
#include <re2/re2.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <set>

#include "platform/clock.h"
#include "support/sandbox.h"

namespace ravlo::orchestrator {
namespace {

using nlohmann::json;

class Manifest : public ::testing::Test {
 protected:
  test::TempDir dir;
  test::ScopedCwd cwd{dir.path()};
  config::Pipe pipe = [] {
    config::Pipe p;
    p.name = "p";
    return p;
  }();
  RunManifestContext context(std::string target, PipeVars vars = {}) {
    return {std::move(target), pipe, std::move(vars), "2025-03-01T09:15:02+00:00"};
  }
  // One run's end: its own cache folder.
  void finalize(const RunManifestContext& ctx, std::string_view output,
                const std::vector<NodeRecord>& records, bool failed = false) {
    CacheFolder cache;
    finalize_run_manifest(ctx, output, records, failed, cache);
  }
  std::vector<std::string> cache_files() {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(".pipe_cache"))
      names.push_back(entry.path().filename().string());
    return names;
  }
};

// The status is the run's outcome: a text that begins like a banner or like grep's output
// ("Error: ...") passes when the run went through.
TEST_F(Manifest, StatusIsTheRunsOutcome) {
  struct Case {
    const char* output;
    bool failed;
    const char* status;
  };
  for (auto [output, failed, status] :
       {Case{"--- [Morvane: Timeout] ---\nNode x", true, "fail"},
        Case{"Error in node x: boom", true, "fail"}, Case{"x", true, "fail"},
        Case{"", true, "fail"}, Case{"--- [Morvane: Mandate (review)] ---\nReview", false, "pass"},
        Case{"Error: disk full", false, "pass"}, Case{"", false, "pass"}}) {
    SCOPED_TRACE(output);
    finalize(context("run.json"), output, {}, failed);
    EXPECT_EQ(json::parse(test::read_all("run.json"))["status"], status);
  }
}

TEST(RunManifest, StepsFromRecords) {
  std::vector<NodeRecord> records = {
      {{"node", "a"}, {"input_size", 1000}, {"output_size", 250}, {"delta", -750}, {"tee_path", "t"}},
      {{"node", "b"}, {"error", "Timeout"}},
      {{"node", "v"}, {"validator_code", 2}, {"branch", "fix"}},
      {{"validator_code", -3}},
      {{"branch", "ignored without a validator code"}, {"input_size", -1}},
  };
  auto manifest = build_run_manifest(config::Pipe{}, {}, records, "out", "pass", "s");
  EXPECT_EQ(manifest["steps"], json::parse(R"([
    {"cmd": "a", "index": 1, "inputSize": 1000, "ok": true, "outputSize": 250, "status": 0},
    {"cmd": "b", "error": "Timeout", "index": 2, "inputSize": 0, "ok": false, "outputSize": 0,
     "status": 1},
    {"branch": "fix", "cmd": "v", "index": 3, "inputSize": 0, "ok": true, "outputSize": 0,
     "status": 0, "validatorExitCode": 2},
    {"cmd": "unknown", "index": 4, "inputSize": 0, "ok": true, "outputSize": 0, "status": 0,
     "validatorExitCode": -3},
    {"cmd": "unknown", "index": 5, "inputSize": -1, "ok": true, "outputSize": 0, "status": 0}
  ])"));
  EXPECT_EQ(manifest["vars"], json::object());
  EXPECT_EQ(manifest["startedAt"], "s");
  EXPECT_TRUE(RE2::FullMatch(manifest["completedAt"].get<std::string>(),
                             R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d(\.\d+)?\+00:00)"));
}

TEST(RunManifest, FinalOutputIsCutOnACharacterBoundary) {
  auto final_output = [](const std::string& output) {
    return build_run_manifest({}, {}, {}, output, "pass", "")["finalOutput"].get<std::string>();
  };
  EXPECT_EQ(final_output(std::string(2000, 'a')), std::string(2000, 'a'));
  EXPECT_EQ(final_output(std::string(2001, 'a')), std::string(2000, 'a'));
  // The 2000-byte mark falls inside a three-byte character that starts at byte 1999.
  EXPECT_EQ(final_output(std::string(1998, 'a') + "\xE2\x86\x92" + "tail"), std::string(1998, 'a'));
}

TEST_F(Manifest, NoTargetWritesNothing) {
  finalize(context(""), "out", {});
  EXPECT_TRUE(std::filesystem::is_empty(dir.path()));
}

TEST_F(Manifest, ExplicitTargetLayout) {
  finalize(context("deep/er/run.json", {{"B", "2"}, {"A", "1"}}), "Error: x",
           {{{"node", "a"}, {"input_size", 3}, {"output_size", 1}}}, true);
  auto text = test::read_all("deep/er/run.json");
  RE2::GlobalReplace(&text, R"("completedAt": "[^"]+")", R"("completedAt": "T")");
  EXPECT_EQ(text, R"({
  "completedAt": "T",
  "finalOutput": "Error: x",
  "pipe": "p",
  "startedAt": "2025-03-01T09:15:02+00:00",
  "status": "fail",
  "steps": [
    {
      "cmd": "a",
      "index": 1,
      "inputSize": 3,
      "ok": true,
      "outputSize": 1,
      "status": 0
    }
  ],
  "vars": {
    "A": "1",
    "B": "2"
  }
})");
  // A later run replaces the file; one that cannot write all of it leaves the last one whole.
  finalize(context("deep/er/run.json"), "ok", {});
  {
    test::ScopedFileSizeLimit full_disk(64);
    finalize(context("deep/er/run.json"), "not written", {});
  }
  auto again = json::parse(test::read_all("deep/er/run.json"));
  EXPECT_EQ(again["finalOutput"], "ok");
  EXPECT_EQ(again["steps"], json::array());
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator("deep/er"), {}), 1);
}

TEST_F(Manifest, AutoTarget) {
  finalize(context("auto"), "\xC3\xA9t\xC3\xA9", {});
  auto names = cache_files();
  ASSERT_EQ(names.size(), 1u);
  EXPECT_TRUE(RE2::FullMatch(names[0], R"(p-\d{8}T\d{6}Z\.json)")) << names[0];
  EXPECT_NE(test::read_all(".pipe_cache/" + names[0]).find("\"finalOutput\": \"\xC3\xA9t\xC3\xA9\""),
            std::string::npos);  // UTF-8 as is, not escaped

  // Only the exact word means a generated path.
  finalize(context("AUTO"), "", {});
  finalize(context(" auto"), "", {});
  EXPECT_TRUE(std::filesystem::exists("AUTO"));
  EXPECT_TRUE(std::filesystem::exists(" auto"));
  EXPECT_EQ(cache_files().size(), 1u);

  // Runs of one second keep a manifest each: a name taken, by our own file too, is left to it.
  for (int run = 0; run < 4; ++run) finalize(context("auto"), "run " + std::to_string(run), {});
  EXPECT_EQ(cache_files().size(), 5u);
  std::set<std::string> outputs;
  for (const std::string& name : cache_files())
    outputs.insert(json::parse(test::read_all(".pipe_cache/" + name))["finalOutput"]);
  EXPECT_EQ(outputs.size(), 5u);
}

// Our own file at each name the next seconds give (an earlier run's): each is kept whole, and
// the manifest takes the next free name.
TEST_F(Manifest, AutoTargetLeavesOurOwnEarlierManifests) {
  std::filesystem::create_directories(".pipe_cache");
  const auto now = platform::now_utc();
  for (int second = 0; second < 120; ++second)
    test::write_text(".pipe_cache/p-" + util::file_stamp(now + std::chrono::seconds(second)) + ".json",
                     "earlier");
  EXPECT_EQ(test::capture_stderr([&] { finalize(context("auto"), "out", {}); }), "");
  int earlier = 0, ours = 0;
  for (const std::string& name : cache_files()) {
    std::string text = test::read_all(".pipe_cache/" + name);
    if (text == "earlier") ++earlier;
    if (name.ends_with("-1.json") && text.find("\"finalOutput\": \"out\"") != std::string::npos) ++ours;
  }
  EXPECT_EQ(earlier, 120);
  EXPECT_EQ(ours, 1);
}

// Whatever the umask, a generated manifest and the folder made for it only their owner may
// write; a manifest at a path the user names is made as any file of theirs.
TEST_F(Manifest, AutoTargetOnlyItsOwnerMayWrite) {
  const mode_t saved = ::umask(0002);
  finalize(context("auto"), "out", {});
  finalize(context("named.json"), "out", {});
  ::umask(saved);
  auto names = cache_files();
  ASSERT_EQ(names.size(), 1u);
  struct Made {
    std::string path;
    mode_t mode;
  };
  for (const auto& [path, mode] : {Made{".pipe_cache", 0755}, Made{".pipe_cache/" + names[0], 0644},
                                   Made{"named.json", 0664}}) {
    struct stat st {};
    ASSERT_EQ(::stat(path.c_str(), &st), 0) << path;
    EXPECT_EQ(st.st_mode & 0777, mode) << path;
  }
}

// A project can hold links at the names the next seconds will give: the manifest replaces the
// link, and the file it leads to stays as it was.
TEST_F(Manifest, AutoTargetNeverFollowsALinkAtItsName) {
  const std::string victim = dir.write("victim.txt", "precious");
  std::filesystem::create_directories(".pipe_cache");
  const auto now = platform::now_utc();
  for (int second = 0; second < 120; ++second) {
    const std::string stamp = util::file_stamp(now + std::chrono::seconds(second));
    std::filesystem::create_symlink(victim, ".pipe_cache/p-" + stamp + ".json");
  }
  finalize(context("auto"), "out", {});
  EXPECT_EQ(test::read_all(victim), "precious");
  int regular = 0;
  for (const auto& entry : std::filesystem::directory_iterator(".pipe_cache"))
    regular += std::filesystem::is_regular_file(std::filesystem::symlink_status(entry.path()));
  EXPECT_EQ(regular, 1);
}

TEST_F(Manifest, UnwritableTargetSaysWhy) {
  test::write_text("blocker", "x");
  test::write_text(".pipe_cache", "x");
  std::string said = test::capture_stderr([&] {
    finalize(context("blocker/run.json"), "", {});
    finalize(context("auto"), "", {});
    finalize(context(dir.path()), "", {});  // a folder
  });
  EXPECT_EQ(said,
            "ravlo: could not write the manifest blocker: Not a directory\n"
            "ravlo: could not write the manifest .pipe_cache: Not a directory\n"
            "ravlo: could not write the manifest " +
                dir.path() + ": not a regular file\n");
  EXPECT_EQ(test::read_all("blocker"), "x");
  EXPECT_EQ(test::read_all(".pipe_cache"), "x");
}

// A name that another user's file, or a file with a second link (a copy made with cp -al), has
// already is left as it is: the manifest goes to the next free name.
TEST_F(Manifest, AutoTargetTakesTheNextFreeName) {
  if (::geteuid() != 0) GTEST_SKIP() << "only root can make a file of another user";
  for (bool hard_link : {false, true}) {
    SCOPED_TRACE(hard_link ? "a second link" : "another user's file");
    std::filesystem::remove_all(".pipe_cache");
    std::filesystem::create_directories(".pipe_cache");
    const std::string kept = dir.write("kept.json", "kept");
    const auto now = platform::now_utc();
    for (int second = 0; second < 120; ++second) {
      const std::string name =
          ".pipe_cache/p-" + util::file_stamp(now + std::chrono::seconds(second)) + ".json";
      if (hard_link) {
        std::filesystem::create_hard_link(kept, name);
      } else {
        test::write_text(name, "theirs");
        ASSERT_EQ(::chown(name.c_str(), 65534, 65534), 0);
      }
    }
    EXPECT_EQ(test::capture_stderr([&] { finalize(context("auto"), "out", {}); }), "");
    std::vector<std::string> ours;
    for (const std::string& name : cache_files())
      if (name.ends_with("-1.json")) ours.push_back(name);
    ASSERT_EQ(ours.size(), 1u);
    EXPECT_NE(test::read_all(".pipe_cache/" + ours[0]).find("\"finalOutput\": \"out\""),
              std::string::npos);
    EXPECT_EQ(test::read_all(kept), "kept");
    std::filesystem::remove(kept);
  }
}

}  // namespace
}  // namespace ravlo::orchestrator
