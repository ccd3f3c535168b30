#include "platform/thread.h"

#include <gtest/gtest.h>
#include <linux/userfaultfd.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/mman.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <set>
#include <sstream>

#include "orchestrator/echo_guard.h"
#include "platform/drain.h"
#include "platform/exit_watch.h"
#include "platform/prefault.h"
#include "support/children.h"
#include "support/sandbox.h"
#include "support/wait.h"

namespace ravlo::platform {
namespace {

std::set<std::string> tasks() {
  std::set<std::string> ids;
  for (const auto& task : std::filesystem::directory_iterator("/proc/self/task"))
    ids.insert(task.path().filename().string());
  return ids;
}

// The mask of blocked signals of one of our threads, from its SigBlk line.
unsigned long long blocked_signals(const std::string& task) {
  std::istringstream status(test::read_all("/proc/self/task/" + task + "/status"));
  for (std::string line; std::getline(status, line);)
    if (line.starts_with("SigBlk:")) return std::strtoull(line.c_str() + 7, nullptr, 16);
  return 0;
}

bool blocks_every_ending_signal(unsigned long long mask) {
  for (int sig = 1; sig < NSIG; ++sig)
    if (sigismember(&ending_signals(), sig) == 1 && !(mask & (1ull << (sig - 1)))) return false;
  return true;
}

// Every thread started since `before` blocks them. A thread just created blocks every signal
// until it has set the mask it inherits (SIGWINCH among them, which none of ours blocks).
void expect_new_threads_block(const char* facility, const std::set<std::string>& before) {
  std::size_t started = 0;
  for (const auto& task : tasks()) {
    if (before.contains(task)) continue;
    ++started;
    EXPECT_TRUE(
        test::wait_until([&] { return !(blocked_signals(task) & (1ull << (SIGWINCH - 1))); },
                         "thread " + task + " to set its inherited mask"));
    unsigned long long mask = blocked_signals(task);
    EXPECT_TRUE(blocks_every_ending_signal(mask))
        << facility << ": thread " << task << " blocks " << std::hex << mask;
  }
  EXPECT_GT(started, 0u) << facility;
}

class Threads : public test::ChildTest {};

// Started from a thread that blocks nothing, every helper thread still blocks them: the
// handler that ends our children must never run on a thread that cannot see a child being
// started.
TEST_F(Threads, EveryHelperBlocksTheEndingSignals) {
  sigset_t none;
  sigemptyset(&none);
  ASSERT_EQ(::pthread_sigmask(SIG_SETMASK, &none, nullptr), 0);
  {
    constexpr std::size_t kSize = 64u << 20;  // far more than the helpers touch ahead unasked
    void* data = ::mmap(nullptr, kSize, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    ASSERT_NE(data, MAP_FAILED);
    {
      auto before = tasks();
      Prefault prefault(static_cast<char*>(data), kSize);
      expect_new_threads_block("prefault", before);
    }
    ::munmap(data, kSize);
  }
  {
    // The echo guard's hashing of a child's input, over pages it waits for until they are handed
    // over (a userfaultfd), so that its thread is still there to be looked at.
    constexpr std::size_t kSize = orchestrator::kEchoBackgroundBytes;
    void* data = ::mmap(nullptr, kSize, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    ASSERT_NE(data, MAP_FAILED);
    Fd pages(static_cast<int>(::syscall(SYS_userfaultfd, O_CLOEXEC | UFFD_USER_MODE_ONLY)));
    uffdio_api api{.api = UFFD_API, .features = 0, .ioctls = 0};
    const uffdio_range range{reinterpret_cast<std::uintptr_t>(data), kSize};
    uffdio_register held{.range = range, .mode = UFFDIO_REGISTER_MODE_MISSING, .ioctls = 0};
    if (pages && ::ioctl(pages.get(), UFFDIO_API, &api) == 0 &&
        ::ioctl(pages.get(), UFFDIO_REGISTER, &held) == 0) {
      test::TempDir dir;
      test::ScopedCwd cwd(dir.path());
      test::ScopedEnv not_nested(orchestrator::kNestedRunMark, std::nullopt);
      orchestrator::CacheFolder cache;
      orchestrator::RunEchoGuard guard(cache);
      const std::string_view text(static_cast<const char*>(data), kSize);
      ASSERT_FALSE(guard.check(text, "p", "n"));
      auto before = tasks();
      auto gate = guard.gate(text);
      ASSERT_NE(gate, nullptr);
      expect_new_threads_block("echo guard", before);
      uffdio_zeropage zeros{.range = range, .mode = 0, .zeropage = 0};
      EXPECT_EQ(::ioctl(pages.get(), UFFDIO_ZEROPAGE, &zeros), 0);
      pages.reset();  // wakes whatever still waits for a page
    } else {
      ADD_FAILURE() << "no userfaultfd to hold the echo guard's thread: " << std::strerror(errno);
    }
    ::munmap(data, kSize);
  }
  {
    auto before = tasks();
    Child child = test::start_sh("exec " + test::kSleepPastGuards, ExitWatch::Kind::kThread);
    expect_new_threads_block("exit watch", before);
    child.kill_and_reap();
  }
  {
    int ends[2];
    ASSERT_EQ(::pipe(ends), 0);
    Fd writer(ends[1]);
    auto before = tasks();
    auto drain = Drain::start(Fd(ends[0]));
    ASSERT_TRUE(drain) << drain.error();
    expect_new_threads_block("drain", before);
  }
  EXPECT_FALSE(blocks_every_ending_signal(blocked_signals(std::to_string(::gettid()))));
}

}  // namespace
}  // namespace ravlo::platform
