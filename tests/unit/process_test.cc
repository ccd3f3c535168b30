/*
 * Checks spawn and Child. Arguments and the environment reach the program as given, and start
 * failures are sorted into not-found versus other errors. Exit statuses map to codes or negated
 * signals, and a child inherits neither its siblings' pipes nor the parent's ignored signals.
 * output_of runs a child to its end under the hang guard. Dropping or replacing a Child kills and
 * reaps it, while a thread exit watch leaves reaping to wait.
 */
#include "platform/process.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>

#include "platform/communicate.h"
#include "support/children.h"
#include "support/sandbox.h"

namespace ravlo::platform {
namespace {

using ravlo::test::is_reaped;
using ravlo::test::kHangGuard;
using ravlo::test::kSleepPastGuards;
using ravlo::test::start_sh;
using Clock = std::chrono::steady_clock;

class ProcessTest : public ravlo::test::ChildTest {};

// Sends no input and waits at most kHangGuard. A timeout fails the expectation, but the output
// read so far is still returned.
std::string output_of(Child child) {
  auto result = communicate(child, "", now_instant() + kHangGuard);
  EXPECT_FALSE(result.timed_out);
  return result.out;
}

// Each argument after the sh placeholder lands in $@ as written: no word splitting, quote removal,
// expansion of $HOME or globbing of *, and the empty argument survives as [].
TEST_F(ProcessTest, ArgumentsArriveVerbatim) {
  auto child =
      spawn({"/bin/sh", "-c", "printf '[%s]' \"$@\"", "sh", "a b", "", "'q'\"", "$HOME", "*"}, {});
  ASSERT_TRUE(child);
  EXPECT_EQ(output_of(std::move(*child)), "[a b][]['q'\"][$HOME][*]");
}

// The variables are removed only after spawn returns, so the output shows the values in place at
// spawn time. The added value may hold = and spaces, since only names are checked.
TEST_F(ProcessTest, EnvironmentMapIsLaidOverTheInheritedOne) {
  ::setenv("RAVLO_T_KEPT", "kept", 1);
  ::setenv("RAVLO_T_REPLACED", "old", 1);
  auto child = spawn({"/bin/sh", "-c", "echo \"$RAVLO_T_KEPT $RAVLO_T_REPLACED $RAVLO_T_ADDED\""},
                     {{"RAVLO_T_REPLACED", "new"}, {"RAVLO_T_ADDED", "a=b c"}});
  ::unsetenv("RAVLO_T_KEPT");
  ::unsetenv("RAVLO_T_REPLACED");
  ASSERT_TRUE(child);
  EXPECT_EQ(output_of(std::move(*child)), "kept new a=b c\n");
}

// not_found is set only for ENOENT, for a bare name searched on PATH just as for a missing
// absolute path. A file without execute permission and a folder both give EACCES. An empty argv
// and a NUL inside an argument are refused with messages of their own.
TEST_F(ProcessTest, StartFailuresTellNotFoundFromOtherErrors) {
  auto dir = std::filesystem::temp_directory_path() / ("ravlo-proc-" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  std::string plain = (dir / "not-executable").string();
  std::FILE* file = std::fopen(plain.c_str(), "w");
  ASSERT_TRUE(file);
  std::fclose(file);
  ::chmod(plain.c_str(), 0644);
  struct Case {
    std::vector<std::string> argv;
    bool not_found;
    std::string message;
  } cases[] = {
      {{"ravlo-no-such-program-x"}, true, std::strerror(ENOENT)},
      {{"/no/such/dir/prog"}, true, std::strerror(ENOENT)},
      {{plain}, false, std::strerror(EACCES)},
      {{dir.string()}, false, std::strerror(EACCES)},
      {{}, false, "empty argument vector"},
      {{"/bin/echo", std::string("a\0b", 3)}, false, "an argument holds a NUL byte"},
  };
  for (const auto& c : cases) {
    auto child = spawn(c.argv, {});
    ASSERT_FALSE(child) << c.message;
    EXPECT_EQ(child.error().not_found, c.not_found) << c.message;
    EXPECT_EQ(child.error().message, c.message);
  }
  // A name holding = is refused, because in the NAME=value form it could not be told apart from
  // its value.
  auto bad_name = spawn({"/bin/true"}, {{"A=B", "c"}});
  ASSERT_FALSE(bad_name);
  EXPECT_EQ(bad_name.error().message, "invalid environment variable name: \"A=B\"");
  std::filesystem::remove_all(dir);
}

// A PATH folder we may not search hides what it holds: a name that is nowhere else on PATH is
// not found, as a shell says, while one found but not executable is still refused. Root may
// search anything, so root tries it as nobody.
TEST_F(ProcessTest, NameNowhereOnPathIsNotFoundThoughAPathFolderIsShut) {
  ravlo::test::TempDir dir;
  ::chmod(dir.path().c_str(), 0755);
  const std::string shut = dir.path("shut"), open = dir.path("open");
  std::filesystem::create_directories(shut);
  std::filesystem::create_directories(open);
  ::chmod(dir.write("shut/hidden", "").c_str(), 0755);
  ::chmod(dir.write("open/plain", "").c_str(), 0644);
  ::chmod(open.c_str(), 0755);
  ::chmod(shut.c_str(), 0);
  EXPECT_TRUE(ravlo::test::ends_in_child(
      [&] {
        // Under root the ids are changed first, since root may search the shut folder anyway. A
        // failed change makes the check fail.
        if (::geteuid() == 0 && (::setgid(65534) != 0 || ::setuid(65534) != 0)) return false;
        ::setenv("PATH", (shut + ":" + open + ":/usr/bin").c_str(), 1);
        // hidden exists only in the shut folder, so it must come back as not found with ENOENT
        // rather than EACCES.
        struct Case {
          std::string name;
          bool not_found;
          int errnum;
        } cases[] = {
            {"ravlo-no-such-program-x", true, ENOENT},
            {"hidden", true, ENOENT},
            {"plain", false, EACCES},
        };
        for (const Case& c : cases) {
          auto child = spawn({c.name}, {});
          if (child || child.error().not_found != c.not_found ||
              child.error().message != std::strerror(c.errnum))
            return false;
        }
        return true;
      },
      "starts through a PATH with a shut folder"));
  ::chmod(shut.c_str(), 0755);  // to be removed
}

// A normal exit gives its code from 0 to 255, and a death by signal gives the negated signal
// number. A second wait returns the stored status.
TEST_F(ProcessTest, ExitStatusIsTheCodeOrMinusTheSignal) {
  struct Case {
    const char* script;
    int status;
  } cases[] = {
      {"exit 0", 0}, {"exit 7", 7}, {"exit 255", 255}, {"kill -9 $$", -9}, {"kill -TERM $$", -15}};
  for (const auto& c : cases) {
    Child child = start_sh(c.script);
    EXPECT_EQ(child.wait(), c.status) << c.script;
    EXPECT_EQ(child.wait(), c.status) << "a second wait gives the first result";
  }
}

// The bystander starts after cat's pipes exist. Had it inherited cat's input, sending x and
// closing our end would never give cat end of file, and communicate would time out.
TEST_F(ProcessTest, ChildrenDoNotInheritEachOthersPipes) {
  Child cat = start_sh("cat");
  // Would hold cat's input open, so that cat never ends, if it inherited it.
  Child bystander = start_sh("exec " + kSleepPastGuards);
  auto result = communicate(cat, "x", now_instant() + kHangGuard);
  EXPECT_FALSE(result.timed_out);
  EXPECT_EQ(result.out, "x");
}

TEST_F(ProcessTest, ChildStartsWithSigpipeAndSigxfszAtTheirDefaults) {
  // We ignore them; the child must not inherit that (their bits of the SigIgn mask).
  Child child = start_sh("grep SigIgn /proc/$$/status");
  std::string line = output_of(std::move(child));
  ASSERT_EQ(line.rfind("SigIgn:", 0), 0u) << line;
  // The SigIgn value is a hexadecimal mask in which bit n-1 stands for signal n, so parsing starts
  // after the seven characters of SigIgn:.
  auto mask = std::stoull(line.substr(7), nullptr, 16);
  EXPECT_EQ(mask & (1ull << (SIGPIPE - 1)), 0u);
  EXPECT_EQ(mask & (1ull << (SIGXFSZ - 1)), 0u);
}

// Both children exec a sleep that outlives the guards. Their being reaped well within kHangGuard
// therefore shows they were killed, not waited out.
TEST_F(ProcessTest, DroppedOrReplacedChildIsKilledAndReaped) {
  auto start = Clock::now();
  pid_t first, second;
  {
    Child child = start_sh("exec " + kSleepPastGuards);
    first = child.pid();
    child = start_sh("exec " + kSleepPastGuards);  // the first is killed and reaped here
    second = child.pid();
    EXPECT_TRUE(is_reaped(first));
    EXPECT_FALSE(is_reaped(second));
  }
  EXPECT_TRUE(is_reaped(second));
  EXPECT_LT(Clock::now() - start, kHangGuard);  // killed, not waited for till their own end
}

// With a thread watching for exit, exit_fd reaches end of stream when the child ends. The child
// stays a zombie, so its pid stays reserved, until wait reaps it.
TEST_F(ProcessTest, ThreadExitWatchLeavesTheChildUnreapedUntilWaited) {
  Child child = start_sh("exit 3", ExitWatch::Kind::kThread);
  ASSERT_GE(child.exit_fd(), 0);
  char byte;
  EXPECT_EQ(::read(child.exit_fd(), &byte, 1), 0);  // end of stream once the child has exited
  EXPECT_FALSE(is_reaped(child.pid()));
  EXPECT_EQ(child.wait(), 3);
  EXPECT_TRUE(is_reaped(child.pid()));
}

}  // namespace
}  // namespace ravlo::platform
