/*
 * Exercises the telemetry ledger from the outside: where its path is found, how one tool-call
 * event becomes one JSON line, when telemetry counts as switched off, and how writing and reading
 * behave on cut lines, non-files, other users' files and concurrent writers. The fixture holds all
 * four telemetry variables unset and gives each test a temporary folder, so every test sets only
 * what it checks. Calls that could wait forever on a FIFO are run through test::ends_in_child with
 * a description of what must finish.
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <set>

#include "platform/fd.h"
#include "platform/fs.h"
#include "support/children.h"
#include "support/sandbox.h"
#include "telemetry/event.h"
#include "telemetry/ledger.h"
#include "telemetry/stats.h"
#include "util/utf8.h"

namespace ravlo::telemetry {
namespace {

namespace fs = std::filesystem;
using test::read_all;
using test::ScopedCwd;
using test::ScopedEnv;
using test::TempDir;

// Splits on line feeds with getline, so a final line feed yields no empty last entry, and a file
// that cannot be opened yields an empty vector.
std::vector<std::string> lines_of(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::vector<std::string> lines;
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// Holding the MRV_ and PIPE_ variables unset for each test keeps the host's environment from
// steering where events go or whether they are written.
class Ledger : public ::testing::Test {
 protected:
  ScopedEnv mrv_file{"MRV_TELEMETRY_FILE", std::nullopt};
  ScopedEnv pipe_file{"PIPE_TELEMETRY_FILE", std::nullopt};
  ScopedEnv mrv_off{"MRV_TELEMETRY_DISABLED", std::nullopt};
  ScopedEnv pipe_off{"PIPE_TELEMETRY_DISABLED", std::nullopt};
  TempDir tmp;

  // Records one event and reads the ledger back: whether the readers saw nothing.
  bool record_and_find_nothing() {
    // Run in a child by the tests below; true only if the event left nothing the stats or the
    // recent-calls reader can see.
    record(5, 1);
    return compute_telemetry_stats(std::nullopt, std::nullopt) == TelemetryStats{} &&
           load_recent_tool_calls(5).empty();
  }

  // Only the character counts and the agent vary between calls; the expected line in
  // RecordsOneLineInFieldOrder shows what the fixed fields turn into.
  void record(std::uint64_t in, std::uint64_t out, std::optional<std::string> agent = std::nullopt) {
    record_tool_call_event({.session_id = "cli",
                            .start_time = "2025-03-01T09:15:02+00:00",
                            .tool_label = "cli:run",
                            .original_chars = in,
                            .final_chars = out,
                            .latency_ms = 1.5,
                            .platform = "Generic CLI",
                            .agent = std::move(agent),
                            .pipe_name = "p"});
  }
};

TEST_F(Ledger, PathFromEnvironmentThenUpwardSearch) {
  std::string deep = tmp.path("root/a/b");
  fs::create_directories(deep);
  ScopedCwd cwd(deep);
  EXPECT_EQ(locate_telemetry_ledger().path, deep + "/.pipe_telemetry.jsonl");  // no marker anywhere

  // The marker's content does not matter: an empty pipes.toml two folders up moves the ledger
  // there.
  tmp.write("root/pipes.toml", "");
  EXPECT_EQ(locate_telemetry_ledger().path, tmp.path("root/.pipe_telemetry.jsonl"));
  fs::create_directory(deep + "/.pipe_identity");  // a folder counts as a marker too
  EXPECT_EQ(locate_telemetry_ledger().path, deep + "/.pipe_telemetry.jsonl");

  {
    // An empty MRV_TELEMETRY_FILE counts as unset, so PIPE_TELEMETRY_FILE is used, and a relative
    // value is not resolved against any folder.
    ScopedEnv empty("MRV_TELEMETRY_FILE", ""), pipe("PIPE_TELEMETRY_FILE", "rel/ledger.jsonl");
    EXPECT_EQ(locate_telemetry_ledger().path, "rel/ledger.jsonl");  // used unchanged
  }
  // With both variables set, the MRV_ one wins.
  ScopedEnv mrv("MRV_TELEMETRY_FILE", "/x/l.jsonl"), pipe("PIPE_TELEMETRY_FILE", "/y/l.jsonl");
  EXPECT_EQ(locate_telemetry_ledger().path, "/x/l.jsonl");
  ScopedEnv bad("MRV_TELEMETRY_FILE", "\xFF");  // not UTF-8: unset
  EXPECT_EQ(locate_telemetry_ledger().path, "/y/l.jsonl");
}

TEST_F(Ledger, RecordsOneLineInFieldOrder) {
  // The folders on this path do not exist yet; the write has to create them.
  std::string path = tmp.path("made/on/demand/ledger.jsonl");
  ScopedEnv file("MRV_TELEMETRY_FILE", path);
  record(10, 3);
  record(0, 0, "->b");
  auto lines = lines_of(path);
  ASSERT_EQ(lines.size(), 2u);
  // Pins the field order and the derived fields: tool_name is the pipe name and tool label joined
  // by a colon ("p:cli:run"), a missing agent becomes "Main", and 10 characters give 2 tokens
  // while 3 give 0.
  EXPECT_EQ(lines[0],
            R"({"type":"tool_call","session_id":"cli","start_time":"2025-03-01T09:15:02+00:00",)"
            R"("tool_name":"p:cli:run","original_chars":10,"final_chars":3,"original_tokens":2,)"
            R"("final_tokens":0,"latency_ms":1.5,"cache_hit":false,"platform":"Generic CLI",)"
            R"("agent":"Main","pipe_name":"p","tier":"tier","reason":"","timestamp":""})");
  EXPECT_EQ(deserialize_telemetry_event(lines[1]).value().agent, "->b");
  std::string raw = test::read_all(path);
  // The file ends in exactly one line feed, with no blank line before it.
  EXPECT_EQ(raw.back(), '\n');
  EXPECT_NE(raw[raw.size() - 2], '\n');
}

TEST_F(Ledger, LineCutShortByAFullDiskDoesNotSwallowTheNext) {
  std::string path = tmp.path("ledger.jsonl");
  ScopedEnv file("MRV_TELEMETRY_FILE", path);
  record(1, 1);
  {
    // Leaves room for 40 bytes past the first line, so the second line is cut short without its
    // line feed.
    test::ScopedFileSizeLimit full_disk(fs::file_size(path) + 40);
    record(2, 2);  // 40 bytes of it, and no room for a line feed
    record(3, 3);  // no room at all
  }
  record(4, 4);  // ends the cut line first, in the same write
  auto lines = lines_of(path);
  ASSERT_EQ(lines.size(), 3u);
  // The cut text stays on disk as its own line, which proves the next write began with the missing
  // line feed rather than glueing onto it.
  EXPECT_EQ(lines[1].size(), 40u);
  EXPECT_FALSE(deserialize_telemetry_event(lines[1]));
  for (std::size_t i : {0u, 2u}) {
    auto event = deserialize_telemetry_event(lines[i]);
    ASSERT_TRUE(event) << lines[i];
    EXPECT_EQ(event->original_chars, i == 0 ? 1u : 4u);
  }
}

// A ledger that is not UTF-8 reads as empty, so a cut inside a character must not stay one.
TEST_F(Ledger, LineCutInsideACharacterLeavesTheLedgerReadable) {
  std::string path = tmp.path("ledger.jsonl");
  ScopedEnv file("MRV_TELEMETRY_FILE", path);
  auto record_named = [](const std::string& pipe) {
    record_tool_call_event({.session_id = "cli", .tool_label = "cli:run", .pipe_name = pipe});
  };
  // Names made of 2-, 3- and 4-byte characters; cuts from 1 to size-1 bytes land both inside a
  // character and between two, e.g. a cut of 2 in the first name falls between its first and
  // second characters.
  for (std::string pipe : {"\xC3\xA9\xC3\xA9\xC3\xA9", "\xE2\x82\xAC\xE2\x82\xAC",
                           "\xF0\x9D\x84\x9E"}) {
    for (std::size_t cut = 1; cut < pipe.size(); ++cut) {
      fs::remove(path);
      record_named("first");
      std::string first = read_all(path);
      const std::string name_key = "\"tool_name\":\"";  // where the name starts, in any line
      // Every line has the same fields before tool_name, so the name's offset in the first line is
      // its offset in the next; adding `cut` gives how many bytes of the second line get written.
      std::size_t cut_at = first.find(name_key) + name_key.size() + cut;
      {
        test::ScopedFileSizeLimit full_disk(first.size() + cut_at);
        record_named(pipe);  // cut `cut` bytes into the name
      }
      std::string cut_text = read_all(path);
      // Confirms the limit cut the second line where intended before recovery is checked.
      ASSERT_EQ(cut_text.size(), first.size() + cut_at) << "cut at " << cut;
      record_named("after");
      EXPECT_TRUE(util::is_valid_utf8(read_all(path))) << pipe << " cut at " << cut;
      // Only the "first" and "after" events count; the cut line is skipped and no longer hides the
      // rest of the ledger.
      EXPECT_EQ(compute_telemetry_stats(std::nullopt, std::nullopt).tool_calls, 2u) << pipe << " cut at " << cut;
    }
  }
}

TEST_F(Ledger, EnvironmentSwitches) {
  std::string path = tmp.path("sub/ledger.jsonl");
  ScopedEnv file("MRV_TELEMETRY_FILE", path);
  {
    // Upper case still counts as true.
    ScopedEnv off("MRV_TELEMETRY_DISABLED", "TRUE");
    EXPECT_TRUE(is_telemetry_disabled());
    record(1, 1);
    EXPECT_FALSE(fs::exists(tmp.path("sub")));  // nothing touched, not even the folder
  }
  {
    // Either variable set to true switches telemetry off, even when the other says false.
    ScopedEnv mrv("MRV_TELEMETRY_DISABLED", "false"), pipe("PIPE_TELEMETRY_DISABLED", "true");
    EXPECT_TRUE(is_telemetry_disabled());
  }
  // Only the bare word true switches it off: padding, yes and 1 do not, so all four events here
  // are written.
  for (const char* value : {" true", "yes", "1", "true "}) {
    ScopedEnv off("MRV_TELEMETRY_DISABLED", value);
    EXPECT_FALSE(is_telemetry_disabled()) << value;
    record(1, 1);
  }
  EXPECT_EQ(lines_of(path).size(), 4u);
}

TEST_F(Ledger, SettingsFilesAnywhereAboveOptOut) {
  std::string cwd_dir = tmp.path("a/b/c");
  fs::create_directories(cwd_dir);
  ScopedCwd cwd(cwd_dir);
  EXPECT_FALSE(is_telemetry_disabled());
  // A nearer "true" does not stop the walk, and a file that is no JSON is skipped rather than
  // ending it.
  tmp.write("a/b/c/.gemini/settings.json", R"({"QUILL_TELEMETRY_OPTED_IN":"true"})");
  tmp.write("a/b/.gemini/settings.json", "{not json");
  tmp.write("a/.gemini/settings.json", R"({"QUILL_TELEMETRY_OPTED_IN":false})");  // no string
  EXPECT_FALSE(is_telemetry_disabled());
  // The match on "false" ignores case and other keys; the farthest file still decides.
  tmp.write(".gemini/settings.json", R"({"other":1,"QUILL_TELEMETRY_OPTED_IN":"False"})");
  EXPECT_TRUE(is_telemetry_disabled());  // a nearer "true" never overrides it
  // Padding makes the value no match, so nothing above opts out.
  tmp.write(".gemini/settings.json", R"({"QUILL_TELEMETRY_OPTED_IN":" false"})");
  EXPECT_FALSE(is_telemetry_disabled());
}

// Settings of another user, or reached through a link of theirs, are passed over, and the walk
// goes on to one's own further up. Root may give files away; nobody else can.
TEST_F(Ledger, AnotherUsersSettingsArePassedOver) {
  if (::geteuid() != 0) GTEST_SKIP() << "only root can make a file of another user";
  const std::string opt_out = R"({"QUILL_TELEMETRY_OPTED_IN":"false"})";
  const auto give_away = [](const std::string& path) {
    // lchown changes a symbolic link's own owner, not its target's, which the link cases below
    // rely on.
    ASSERT_EQ(::lchown(path.c_str(), 65534, 65534), 0) << path;
  };
  struct Case {
    const char* what;
    std::function<void(const TempDir& dir)> plant;  // the working folder is dir/a/b
    bool disabled;
    // Set as SUDO_UID for the case; nullopt leaves the variable unset.
    std::optional<std::string> sudo_uid = std::nullopt;
  } cases[] = {
      {"another user's",
       [&](const TempDir& dir) { give_away(dir.write("a/.gemini/settings.json", opt_out)); },
       false},
      {"our own above another user's",
       [&](const TempDir& dir) {
         // Another user's file nearer the working folder is passed over and the walk still reaches
         // our own opt-out at the top.
         give_away(
             dir.write("a/b/.gemini/settings.json", R"({"QUILL_TELEMETRY_OPTED_IN":"true"})"));
         dir.write(".gemini/settings.json", opt_out);
       },
       true},
      {"a link of ours to another user's",
       [&](const TempDir& dir) {
         give_away(dir.write("theirs.json", opt_out));
         fs::create_directories(dir.path("a/.gemini"));
         fs::create_symlink(dir.path("theirs.json"), dir.path("a/.gemini/settings.json"));
       },
       false},
      {"another user's link to ours",
       [&](const TempDir& dir) {
         fs::create_directories(dir.path("a/.gemini"));
         fs::create_symlink(dir.write("ours.json", opt_out), dir.path("a/.gemini/settings.json"));
         // The link is ours to begin with and then given away, so the file it reaches is ours but
         // the link is not.
         give_away(dir.path("a/.gemini/settings.json"));
       },
       false},
      {"another user's, run through sudo by that user",
       [&](const TempDir& dir) { give_away(dir.write("a/.gemini/settings.json", opt_out)); },
       true, "65534"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    fs::create_directories(dir.path("a/b"));
    c.plant(dir);
    ScopedCwd cwd(dir.path("a/b"));
    // A SUDO_UID equal to the owner's id makes that user's file count as one's own, as the last
    // case expects.
    ScopedEnv sudo("SUDO_UID", c.sudo_uid);
    EXPECT_EQ(is_telemetry_disabled(), c.disabled);
  }
}

// Bytes waiting in a pipe whose read end is `fd` (non-blocking).
std::string pending(int fd) {
  // Stops when read returns 0 or -1; on an empty non-blocking pipe whose write end is open, read
  // fails with EAGAIN instead of waiting.
  std::string got;
  char buf[4096];
  for (ssize_t n; (n = ::read(fd, buf, sizeof buf)) > 0;)
    got.append(buf, static_cast<std::size_t>(n));
  return got;
}

// A project from someone else may hold anything at the ledger's name: the event is then not
// written, nothing outside the project changes, the readers find no ledger, and none waits.
TEST_F(Ledger, DefaultNameThatIsNoFileOfTheProjectIsNoLedger) {
  int ends[2];
  // Non-blocking so that pending returns at once and a write into a full pipe could not stall the
  // test.
  ASSERT_EQ(::pipe2(ends, O_NONBLOCK), 0);
  platform::Fd pipe_read(ends[0]), pipe_write(ends[1]);
  const std::string outside = tmp.path("outside/ledger.jsonl");
  {
    ScopedEnv file("MRV_TELEMETRY_FILE", outside);
    // Gives the outside file a counted event, so a reader that followed a link there would not
    // find nothing.
    record(9, 1);  // a ledger that would be counted
  }
  const std::string outside_text = read_all(outside);
  const std::string ledger = tmp.path("project/.pipe_telemetry.jsonl");
  struct Case {
    const char* what;
    std::function<void()> plant;
  } cases[] = {
      {"a link to a file outside", [&] { fs::create_symlink(outside, ledger); }},
      {"a link to where no file is yet",
       [&] { fs::create_symlink(tmp.path("outside/new"), ledger); }},
      {"a link to a pipe's end",
       [&] { fs::create_symlink("/dev/fd/" + std::to_string(ends[1]), ledger); }},
      {"a FIFO", [&] { ASSERT_EQ(::mkfifo(ledger.c_str(), 0600), 0); }},
      {"a folder", [&] { fs::create_directory(ledger); }},
  };
  // The marker makes the project folder the default ledger's home.
  tmp.write("project/pipes.json", "{}");
  ScopedCwd cwd(tmp.path("project"));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Clears the previous case's link, FIFO or empty folder before planting the next.
    fs::remove(ledger);
    c.plant();
    EXPECT_TRUE(
        test::ends_in_child([&] { return record_and_find_nothing(); },
                            std::string("the ledger to be written and read past ") + c.what));
    // Nothing beyond the project changed: the outside file kept its text, the dangling link
    // created no file, and nothing reached the pipe.
    EXPECT_EQ(read_all(outside), outside_text);
    EXPECT_FALSE(fs::exists(tmp.path("outside/new")));
    EXPECT_EQ(pending(pipe_read.get()), "");
  }
}

// A path chosen through the environment is followed through a link to the file it reaches, and the
// link itself is left a link.
TEST_F(Ledger, ChosenPathIsFollowedButMustReachAFile) {
  const std::string target = tmp.path("real.jsonl"), link = tmp.path("link.jsonl");
  fs::create_symlink(target, link);
  {
    ScopedEnv file("MRV_TELEMETRY_FILE", link);
    record(5, 1);
    EXPECT_EQ(compute_telemetry_stats(std::nullopt, std::nullopt).tool_calls, 1u);
    EXPECT_EQ(lines_of(target).size(), 1u);
    EXPECT_TRUE(fs::is_symlink(link));
  }
  // A FIFO that someone reads: the event is not handed to the reader, and no reader of ours
  // waits for a writer.
  const std::string fifo = tmp.path("ledger.fifo");
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  // Opening the read end non-blocking does not wait for a writer; with a reader present, a
  // writer's open would succeed, so refusing the FIFO has to come from the ledger code.
  platform::Fd reader(::open(fifo.c_str(), O_RDONLY | O_NONBLOCK));
  ASSERT_TRUE(reader);
  // Neither a FIFO nor a device such as /dev/zero is a regular file, so both must be treated as no
  // ledger.
  for (const std::string& chosen : {fifo, std::string("/dev/zero")}) {
    ScopedEnv file("PIPE_TELEMETRY_FILE", chosen);
    EXPECT_TRUE(test::ends_in_child([&] { return record_and_find_nothing(); },
                                    "the ledger to be written and read past " + chosen));
    EXPECT_EQ(pending(reader.get()), "");
  }
}

// Only a file is read as settings, though through a link: a FIFO nobody writes is passed over.
TEST_F(Ledger, SettingsThatAreNoFileArePassedOver) {
  std::string cwd_dir = tmp.path("a/b");
  fs::create_directories(cwd_dir + "/.gemini");
  // Opening this FIFO for reading would wait for a writer that never comes, so it must be passed
  // over without opening.
  ASSERT_EQ(::mkfifo((cwd_dir + "/.gemini/settings.json").c_str(), 0600), 0);
  ScopedCwd cwd(cwd_dir);
  EXPECT_TRUE(test::ends_in_child([] { return !is_telemetry_disabled(); },
                                  "the settings to be read past a FIFO"));
  fs::create_directories(tmp.path("a/.gemini"));
  // A link to our own regular file higher up is followed, so the walk reaches this opt-out.
  fs::create_symlink(tmp.write("opt-out.json", R"({"QUILL_TELEMETRY_OPTED_IN":"false"})"),
                     tmp.path("a/.gemini/settings.json"));
  EXPECT_TRUE(test::ends_in_child([] { return is_telemetry_disabled(); },
                                  "the settings to be read past a FIFO"));
}

TEST_F(Ledger, ConcurrentWritersNeverTearLines) {
  std::string path = tmp.path("ledger.jsonl");
  ScopedEnv file("MRV_TELEMETRY_FILE", path);
  constexpr int kWriters = 8, kEvents = 500;
  std::vector<pid_t> children;
  for (int w = 0; w < kWriters; ++w) {
    // Separate processes, not threads, so each writer appends through its own descriptor.
    pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      for (int i = 0; i < kEvents; ++i) {
        // Lines of different lengths, some far longer than a pipe buffer.
        std::string agent(static_cast<std::size_t>((i * 37 + w * 101) % 9000), 'a' + w);
        // The session id names the writer and start_time the event's index, which lets every line
        // be checked against what its writer sent.
        record_tool_call_event({.session_id = "w" + std::to_string(w),
                                .start_time = std::to_string(i),
                                .tool_label = "t",
                                .original_chars = 1,
                                .final_chars = 1,
                                .platform = "x",
                                .agent = agent,
                                .pipe_name = "p"});
      }
      ::_exit(0);
    }
    children.push_back(pid);
  }
  for (pid_t pid : children) {
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    // A child that crashed or failed would leave fewer lines, so its exit status is checked first.
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  }
  auto lines = lines_of(path);
  // The exact count shows no line was lost or merged with another.
  ASSERT_EQ(lines.size(), static_cast<std::size_t>(kWriters * kEvents));
  std::set<std::pair<std::string, std::string>> seen;
  for (const auto& line : lines) {
    auto event = deserialize_telemetry_event(line);
    ASSERT_TRUE(event) << event.error();
    int w = std::stoi(event->session_id.substr(1)), i = std::stoi(event->start_time);
    // A torn or interleaved line would fail to parse or carry an agent of the wrong length or
    // letter.
    EXPECT_EQ(event->agent, std::string(static_cast<std::size_t>((i * 37 + w * 101) % 9000), 'a' + w));
    seen.emplace(event->session_id, event->start_time);
  }
  // Each writer and index pair appears once, so no event was written twice.
  EXPECT_EQ(seen.size(), lines.size());
}

}  // namespace
}  // namespace ravlo::telemetry
