#include "platform/communicate.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <thread>

#include "platform/buffer.h"
#include "platform/wakeup.h"
#include "support/children.h"
#include "support/sandbox.h"

namespace ravlo::platform {
namespace {

using namespace std::chrono_literals;
using ravlo::test::is_reaped;
using ravlo::test::kHangGuard;
using ravlo::test::kSleepPastGuards;
using Clock = std::chrono::steady_clock;

// Every case runs with both ways of watching for the exit.
class CommunicateTest : public ravlo::test::ChildTest,
                        public ::testing::WithParamInterface<ExitWatch::Kind> {
 protected:
  Child sh(const std::string& script) { return ravlo::test::start_sh(script, GetParam()); }
};

std::string bytes(std::size_t size) {
  std::string text(size, '\0');
  for (std::size_t i = 0; i < size; ++i) text[i] = static_cast<char>(i * 7 + i / 4096);
  return text;
}

TEST_P(CommunicateTest, FilterGetsEveryByteBackWithoutRegrowingTheOutput) {
  std::string input = bytes(3 << 20);
  Child child = sh("cat");
  auto result = communicate(child, input, now_instant() + kHangGuard);
  ASSERT_FALSE(result.timed_out);
  EXPECT_EQ(result.status, 0);
  EXPECT_TRUE(result.out == input);
  EXPECT_EQ(result.out.capacity(), input.size());
  EXPECT_EQ(result.err, "");
  EXPECT_EQ(result.out_valid_utf8, false);
}

// A large input goes into the pipe by reference and comes back intact; the output's UTF-8
// check, made as it arrived, agrees with the bytes, with characters split across reads.
TEST_P(CommunicateTest, LargeTextComesBackWithItsUtf8Checked) {
  std::string text;
  while (text.size() < (9u << 20)) text += "caf\xC3\xA9 \xE2\x86\x92 \xF0\x9F\x93\x8A\n";
  for (const auto& [input, valid] :
       std::vector<std::pair<std::string, bool>>{{text, true}, {text + "\xE2\x86", false}}) {
    Child child = sh("cat");
    auto result = communicate(child, input, now_instant() + kHangGuard);
    ASSERT_FALSE(result.timed_out);
    EXPECT_TRUE(result.out == input);
    EXPECT_EQ(result.out_valid_utf8, valid);
  }
}

// The child hands its input on to a process of its own, which reads the last part only after
// the child has exited and its caller has reused the input's storage: it still reads the input.
TEST_P(CommunicateTest, InputOutlivingTheChildInThePipeIsTheInputGiven) {
  ravlo::test::TempDir dir;
  const std::string done = dir.file("done");
  std::string input = bytes(3 << 20);
  const std::size_t taken_early = (2 << 20) + (64 << 10);  // leaves less than a pipeful
  const std::string tail = input.substr(taken_early);
  Child child = sh("exec 3<&0; (exec 0<&3 3<&-; head -c " + std::to_string(taken_early) +
                   " >/dev/null; sleep 0.2; cat >'" + done + ".part'; mv '" + done + ".part' '" +
                   done + "') >/dev/null 2>&1 &");
  auto result = communicate(child, input, now_instant() + kHangGuard);
  ASSERT_FALSE(result.timed_out);
  std::fill(input.begin(), input.end(), 'Z');  // the caller's next use of the storage
  ASSERT_TRUE(ravlo::test::wait_until([&] { return std::filesystem::exists(done); },
                                      "the grandchild to read the rest into " + done));
  EXPECT_TRUE(ravlo::test::read_all(done) == tail);
}

// Records what a watch of the output is told.
struct SeenWatch final : FillWatch {
  const char* data = nullptr;
  std::size_t size = 0;
  int moves = 0;
  void filled(const char* d, std::size_t s) override {
    data = d;
    size = s;
  }
  void moving() override { ++moves; }
};

// The watch trails the output as it is read; an output that outgrows its buffer stops it
// before the buffer moves, and one that is not handed back (a time-out) when it goes.
TEST_P(CommunicateTest, WatchTrailsTheOutputUnlessItsBufferMoves) {
  std::string input = bytes(3 << 20);
  for (const auto& [script, moves] :
       std::vector<std::pair<std::string, int>>{{"cat", 0}, {"cat; echo more", 1}}) {
    Child child = sh(script);
    SeenWatch watch;
    auto result = communicate(child, input, now_instant() + kHangGuard, {}, &watch);
    ASSERT_FALSE(result.timed_out);
    EXPECT_GE(watch.moves, moves) << script;
    if (moves == 0) {
      EXPECT_EQ(watch.moves, 0);
      EXPECT_EQ(watch.data, result.out.data());
      EXPECT_EQ(watch.size, result.out.size());
    }
  }
  Child silent = sh("cat >/dev/null; echo out; " + kSleepPastGuards);
  SeenWatch watch;
  EXPECT_TRUE(communicate(silent, input, now_instant() + 200ms, {}, &watch).timed_out);
  EXPECT_EQ(watch.moves, 1);
}

// An output as large as its input, or one that outgrows the buffer that was being made ready
// for it meanwhile, comes whole.
TEST_P(CommunicateTest, OutputThatOutgrowsItsBufferComesWhole) {
  std::string input = bytes(kHugeBuffer + (1 << 20));
  for (const auto& [script, more] : std::vector<std::pair<std::string, std::string>>{
           {"cat", ""}, {"cat; echo more", "more\n"}}) {
    Child child = sh(script);
    auto result = communicate(child, input, now_instant() + kHangGuard);
    ASSERT_FALSE(result.timed_out);
    EXPECT_TRUE(result.out == input + more) << script;
  }
}

TEST_P(CommunicateTest, GivenOutputStorageIsReusedWithoutItsContents) {
  std::string input = bytes(2 << 20);
  std::string storage(input.size() + 100, 'o');
  const char* data = storage.data();
  Child child = sh("cat");
  auto result = communicate(child, input, now_instant() + kHangGuard, std::move(storage));
  ASSERT_FALSE(result.timed_out);
  EXPECT_TRUE(result.out == input);
  EXPECT_EQ(result.out.data(), data);
}

TEST_P(CommunicateTest, OutputFarBeyondTheInputGrowsIntact) {
  Child child = sh("cat; head -c 20000000 /dev/zero | tr '\\0' z");
  auto result = communicate(child, "head:", now_instant() + kHangGuard);
  ASSERT_FALSE(result.timed_out);
  ASSERT_EQ(result.out.size(), 5u + 20000000);
  EXPECT_EQ(result.out.substr(0, 6), "head:z");
  EXPECT_EQ(result.out.find_first_not_of('z', 5), std::string::npos);
}

TEST_P(CommunicateTest, ChildWritingMoreThanAPipeHoldsBeforeReadingCompletes) {
  std::string input(300000, 'i');
  Child child = sh("head -c 300000 /dev/zero; wc -c");
  auto result = communicate(child, input, now_instant() + kHangGuard);
  ASSERT_FALSE(result.timed_out);
  EXPECT_EQ(result.out.size(), 300000u + 7);
  EXPECT_EQ(result.out.substr(300000), "300000\n");
}

TEST_P(CommunicateTest, ChildExitingWithoutReadingStillGivesItsOutputAndStatus) {
  std::string input = bytes(4 << 20);
  Child child = sh("echo out; echo err >&2; exit 3");
  auto result = communicate(child, input, now_instant() + kHangGuard);
  ASSERT_FALSE(result.timed_out);
  EXPECT_EQ(result.out, "out\n");
  EXPECT_EQ(result.err, "err\n");
  EXPECT_EQ(result.status, 3);
}

TEST_P(CommunicateTest, ChildThatNeverReadsNorExitsTimesOutAndIsReaped) {
  std::string input = bytes(4 << 20);
  Child child = sh("echo partial; exec " + kSleepPastGuards);
  auto start = Clock::now();
  auto result = communicate(child, input, now_instant() + 200ms);
  EXPECT_TRUE(result.timed_out);
  EXPECT_EQ(result.out, "");  // what was read is discarded
  EXPECT_GE(Clock::now() - start, 200ms);
  EXPECT_LT(Clock::now() - start, kHangGuard);  // the deadline, not the child's own end
  EXPECT_TRUE(child.reaped());
  EXPECT_TRUE(is_reaped(child.pid()));
}

TEST_P(CommunicateTest, TimeOutEndsWhatTheChildStartedToo) {
  ravlo::test::TempDir dir;
  const std::string pid_file = dir.file("pid");
  // A background job beside a running child; a grandchild holding the output open after the
  // child has exited. The job is started before the deadline counts.
  const std::string job = kSleepPastGuards + " & echo $! > " + pid_file;
  for (const auto& script : {job + "; exec " + kSleepPastGuards, job + "; exit 0"}) {
    SCOPED_TRACE(script);
    std::filesystem::remove(pid_file);
    Child child = sh(script);
    pid_t job_pid = ravlo::test::read_pid_file(pid_file);
    auto start = Clock::now();
    EXPECT_TRUE(communicate(child, "", now_instant() + 200ms).timed_out);
    EXPECT_LT(Clock::now() - start, kHangGuard);  // the deadline, not the job's own end
    EXPECT_TRUE(ravlo::test::ended(job_pid));
  }
}

TEST_P(CommunicateTest, EmptyInputClosesStandardInputAtOnce) {
  Child child = sh("cat; echo done");
  auto result = communicate(child, "", now_instant() + kHangGuard);
  ASSERT_FALSE(result.timed_out);
  EXPECT_EQ(result.out, "done\n");
}

TEST_P(CommunicateTest, ChildClosingItsOutputEarlyIsWaitedFor) {
  Child child = sh("echo early; exec >&-; sleep 0.2; echo late >&2; exit 4");
  auto result = communicate(child, "", now_instant() + kHangGuard);
  ASSERT_FALSE(result.timed_out);
  EXPECT_EQ(result.out, "early\n");
  EXPECT_EQ(result.err, "late\n");
  EXPECT_EQ(result.status, 4);

  Child lingering = sh("exec >&- 2>&-; exec sleep 30");
  EXPECT_TRUE(communicate(lingering, "", now_instant() + 100ms).timed_out);
  EXPECT_TRUE(is_reaped(lingering.pid()));
}

TEST_P(CommunicateTest, FloodOnStandardErrorIsDrainedAlongside) {
  Child child = sh("head -c 2000000 /dev/zero >&2; cat");
  auto result = communicate(child, "in", now_instant() + kHangGuard);
  ASSERT_FALSE(result.timed_out);
  EXPECT_EQ(result.err.size(), 2000000u);
  EXPECT_EQ(result.out, "in");
}

TEST_P(CommunicateTest, SignalledChildHasMinusTheSignalAsStatus) {
  Child child = sh("echo before; kill -9 $$");
  auto result = communicate(child, "ignored", std::nullopt);
  EXPECT_EQ(result.out, "before\n");
  EXPECT_EQ(result.status, -9);
}

// A gate opened from another thread once it has been told to.
struct TestGate final : InputGate {
  Wakeup ready = *Wakeup::make();
  std::function<void()> on_open;
  bool opened = false;
  int ready_fd() const override { return ready.fd(); }
  void open() override {
    opened = true;
    if (on_open) on_open();
  }
};

// The child has all of its input but the last byte until the gate opens; then it has every byte.
TEST_P(CommunicateTest, GateHoldsBackTheLastByteUntilItOpens) {
  for (const std::string& input : {std::string("abc"), bytes(3 << 20)}) {
    SCOPED_TRACE(input.size());
    ravlo::test::TempDir dir;
    const std::string got = dir.file("got");
    auto size_got = [&] {
      return std::filesystem::exists(got) ? std::filesystem::file_size(got) : 0;
    };
    TestGate gate;
    std::uintmax_t size_at_open = 0;
    gate.on_open = [&] { size_at_open = size_got(); };
    std::thread opener([&] {
      EXPECT_TRUE(ravlo::test::wait_until([&] { return size_got() + 1 >= input.size(); },
                                          "the child to have all but the last byte"));
      gate.ready.notify();
    });
    Child child = sh("exec cat > '" + got + "'");
    auto result = communicate(child, input, now_instant() + kHangGuard, {}, nullptr, &gate);
    opener.join();
    ASSERT_FALSE(result.timed_out);
    EXPECT_TRUE(gate.opened);
    EXPECT_EQ(size_at_open, input.size() - 1);
    EXPECT_TRUE(ravlo::test::read_all(got) == input);
  }
}

// A child that stops reading before the last byte ends the I/O with the gate still shut.
TEST_P(CommunicateTest, ChildThatStopsReadingNeverOpensTheGate) {
  TestGate gate;
  Child child = sh("head -c 1 >/dev/null; echo read");
  auto result = communicate(child, bytes(3 << 20), now_instant() + kHangGuard, {}, nullptr, &gate);
  ASSERT_FALSE(result.timed_out);
  EXPECT_EQ(result.out, "read\n");
  EXPECT_FALSE(gate.opened);
}

INSTANTIATE_TEST_SUITE_P(ExitWatch, CommunicateTest,
                         ::testing::Values(ExitWatch::Kind::kPidfd, ExitWatch::Kind::kThread),
                         [](const auto& info) {
                           return info.param == ExitWatch::Kind::kPidfd ? "Pidfd" : "Thread";
                         });

}  // namespace
}  // namespace ravlo::platform
