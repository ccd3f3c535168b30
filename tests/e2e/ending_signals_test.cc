// What ends ravlo early, a signal or an abnormal end, first ends every process group it started
// and removes the temporary file it is writing; ravlo then ends by that signal, as a shell
// expects, or with its abnormal status.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <thread>
#include <vector>

#include "orchestrator/echo_guard.h"
#include "platform/fd.h"
#include "platform/process.h"
#include "platform/stream_io.h"
#include "support/children.h"
#include "support/run_binary.h"
#include "support/sandbox.h"

namespace ravlo::test {
namespace {

// The running node's echo file holds the moment of the end, as when the node ends by itself.
TEST(EndingSignals, EndTheRunningNodeWithWhatItStartedThenRavlo) {
  struct Case {
    int sig;
    bool to_group;  // as a terminal's interrupt key sends it
  };
  const Case cases[] = {{SIGINT, true}, {SIGTERM, false}, {SIGHUP, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(strsignal(c.sig));
    TempDir dir;
    ScopedCwd cwd(dir.path());
    const std::string node_pid = dir.file("node"), job_pid = dir.file("job");
    // A background job of a non-interactive shell ignores the interrupt key: only ravlo can end it.
    const std::string script =
        "echo $$ > " + node_pid + "; " + kSleepPastGuards + " & echo $! > " + job_pid + "; wait";
    nlohmann::json config = {
        {"pipes", {{{"name", "p"}, {"nodes", {{{"cmd", "sh"}, {"args", {"-c", script}}}}}}}}};
    auto child = platform::spawn(
        {RAVLO_BINARY, "run", "p", "--config", dir.write("pipes.json", config.dump())},
        {{"HOME", dir.path()}, {"MRV_TELEMETRY_DISABLED", "true"}});
    ASSERT_TRUE(child) << child.error().message;
    const std::string text(600, 't');
    ASSERT_TRUE(platform::write_all(child->in().get(), text));
    child->in().reset();
    pid_t node = read_pid_file(node_pid), job = read_pid_file(job_pid);
    const std::string echo =
        dir.path(".pipe_cache/" + orchestrator::echo_file_name(text, "p", "__node_0__"));
    const auto now = [] { return std::chrono::system_clock::to_time_t(std::chrono::system_clock::now()); };
    ASSERT_GT(std::stoll(read_all(echo)), now());

    ::kill(c.to_group ? -child->pid() : child->pid(), c.sig);
    EXPECT_EQ(child->wait(), -c.sig);
    EXPECT_TRUE(ended(node));
    EXPECT_TRUE(ended(job));
    EXPECT_LE(std::stoll(read_all(echo)), now());
  }
}

namespace fs = std::filesystem;

// The echo files of `cache` that hold a time still to come.
std::vector<std::string> armed_files(const std::string& cache) {
  std::vector<std::string> armed;
  if (!fs::exists(cache)) return armed;
  const auto now = std::time(nullptr);
  for (const auto& entry : fs::directory_iterator(cache)) {
    const std::string content = read_all(entry.path());
    char* end = nullptr;
    const long long until = std::strtoll(content.c_str(), &end, 10);
    if (end != content.c_str() && until > now) armed.push_back(entry.path().filename());
  }
  return armed;
}

// A run ended by a signal at any moment, sent as timeout(1) sends it (to ravlo, then to its whole
// group, so that a second one comes while the first is handled), leaves no echo file armed, and
// the same text run again right after gives the same answer. The moments are spread over runs
// of a small text and of large ones.
TEST(EndingSignals, InterruptedRunsLeaveNothingArmed) {
  TempDir dir;
  const std::string small = dir.write("small.txt", std::string(4000, 's') + "\n");
  const std::string large =
      dir.write("large.txt", std::string(orchestrator::kEchoBackgroundBytes * 3, 'l') + "\n");
  nlohmann::json config = {
      {"pipes",
       {{{"name", "p"}, {"nodes", {{{"cmd", "cat"}}, {{"cmd", "cat"}}, {{"cmd", "cat"}}}}}}}};
  const std::string pipes = dir.write("pipes.json", config.dump());
  const int signals[] = {SIGINT, SIGQUIT, SIGTERM, SIGHUP, SIGUSR1, SIGALRM};
  Invocation call = ravlo_invocation(dir, {});
  call.program = "/bin/sh";
  call.env["MRV_TELEMETRY_DISABLED"] = "true";
  platform::Fd null(::open("/dev/null", O_RDWR | O_CLOEXEC));
  ASSERT_TRUE(null);
  for (int i = 0; i < 30; ++i) {
    const int sig = signals[i % std::size(signals)];
    const std::string& input = i % 3 == 0 ? small : large;
    SCOPED_TRACE(std::string(strsignal(sig)) + " after " + std::to_string(i * 10) + " ms");
    call.args = {"-c",         "ulimit -c 0; exec \"$0\" \"$@\"",
                 RAVLO_BINARY, "run",
                 "p",          "--config",
                 pipes,        "--input-file",
                 input};
    pid_t pid = start_process(call, null.get(), null.get(), null.get());
    ASSERT_GT(pid, 0);
    std::this_thread::sleep_for(std::chrono::milliseconds(i * 10));
    ::kill(pid, sig);
    ::kill(-pid, sig);
    const int status = wait_status(pid);
    EXPECT_TRUE(status == 0 || status == -sig) << status;
    EXPECT_EQ(armed_files(dir.path(".pipe_cache")), std::vector<std::string>{});
  }
  call.args = {"-c",  "exec \"$0\" \"$@\"", RAVLO_BINARY, "run", "p", "--config",
               pipes, "--input-file",       small};
  RunResult again = run_binary(call);
  EXPECT_EQ(again.status, 0);
  EXPECT_EQ(again.out, read_all(small));
}

// The name of the next file created in the folder `watch` watches (with IN_CREATE); empty when
// none comes within the guard.
std::string next_created(int watch) {
  alignas(inotify_event) char events[4096];
  pollfd ready{watch, POLLIN, 0};
  const auto guard = std::chrono::duration_cast<std::chrono::milliseconds>(kHangGuard);
  if (::poll(&ready, 1, static_cast<int>(guard.count())) != 1) return {};
  ssize_t n = ::read(watch, events, sizeof events);
  if (n < static_cast<ssize_t>(sizeof(inotify_event))) return {};
  return reinterpret_cast<const inotify_event*>(events)->name;
}

std::vector<std::string> names_in(const std::string& folder) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder)) names.push_back(entry.path().filename());
  return names;
}

// The tee's temporary is caught while it is written: ravlo is stopped as soon as the file is
// created, then asked to end. A run that renamed it before it was stopped is tried again.
TEST(EndingSignals, RemoveTheTemporaryOfAFileBeingReplaced) {
  for (bool existed : {false, true}) {
    SCOPED_TRACE(existed ? "over an existing file" : "no file before");
    TempDir dir;
    ScopedCwd cwd(dir.path());
    const std::string input = dir.path("input.txt");
    std::ofstream(input) << std::string(128u << 20, 'x');
    const std::string out = dir.path("out"), tee = out + "/tee.txt";
    fs::create_directories(out);
    nlohmann::json config = {
        {"pipes",
         {{{"name", "p"},
           {"nodes",
            {{{"cmd", "cat"}, {"tee", {{"sink", "file"}, {"path", tee}, {"mode", "replace"}}}},
             {{"cmd", "sleep"}, {"args", {"180"}}}}}}}}};
    const std::string pipes = dir.write("pipes.json", config.dump());
    bool caught = false;
    for (int attempt = 0; attempt < 20 && !caught; ++attempt) {
      if (existed)
        std::ofstream(tee) << "old";
      else
        fs::remove(tee);
      platform::Fd watch(::inotify_init1(IN_CLOEXEC));
      ASSERT_GE(::inotify_add_watch(watch.get(), out.c_str(), IN_CREATE), 0);
      auto child =
          platform::spawn({RAVLO_BINARY, "run", "p", "--config", pipes, "--input-file", input},
                          {{"HOME", dir.path()}, {"MRV_TELEMETRY_DISABLED", "true"}});
      ASSERT_TRUE(child) << child.error().message;
      const std::string temporary = next_created(watch.get());
      ::kill(child->pid(), SIGSTOP);
      ASSERT_TRUE(temporary.starts_with(".tee.txt.")) << temporary;
      caught = fs::exists(out + "/" + temporary);
      ::kill(child->pid(), SIGTERM);
      ::kill(child->pid(), SIGCONT);
      EXPECT_EQ(child->wait(), -SIGTERM);
      if (caught) {
        EXPECT_EQ(names_in(out),
                  existed ? std::vector<std::string>{"tee.txt"} : std::vector<std::string>{});
        if (existed) {
          EXPECT_EQ(read_all(tee), "old");
        }
      }
    }
    EXPECT_TRUE(caught) << "the temporary was renamed before ravlo could be stopped, every time";
  }
}

// Out of memory while an MCP server's endless reply line is read: the server's whole group ends
// before ravlo reports the abnormal end.
TEST(AbnormalEnd, EndsEveryChildGroupFirst) {
  const std::optional<std::string> binary = limitable_binary();
  if (!binary) GTEST_SKIP() << "a sanitised build, and no RAVLO_PLAIN_BINARY to limit";
  TempDir dir;
  const std::string job_pid = dir.file("job");
  const std::string server =
      kSleepPastGuards + " & echo $! > " + job_pid + "; tr '\\0' x < /dev/zero";
  nlohmann::json config = {
      {"servers", {{"flood", {{"command", {"sh", "-c", server}}}}}},
      {"pipes",
       {{{"name", "p"}, {"nodes", {{{"type", "mcp"}, {"server", "flood"}, {"tool", "t"}}}}}}}};
  Invocation call = ravlo_invocation(
      dir, {*binary, "run", "p", "--config", dir.write("pipes.json", config.dump())});
  call.program = "/bin/sh";
  call.args.insert(call.args.begin(), {"-c", "ulimit -v 1000000 && exec \"$0\" \"$@\""});
  call.env["MRV_TELEMETRY_DISABLED"] = "true";
  call.stdin_text = "text";
  RunResult r = run_binary(call);
  EXPECT_EQ(r.status, 101);
  EXPECT_EQ(r.err, "ravlo: internal error: std::bad_alloc\n");
  pid_t job = read_pid_file(job_pid);
  ::testing::AssertionResult gone = ended(job);
  EXPECT_TRUE(gone);
  if (!gone) ::kill(job, SIGKILL);
}

}  // namespace
}  // namespace ravlo::test
