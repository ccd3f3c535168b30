// The end-to-end helper itself: exact environment, working folder, input, and the hang guard.
#include "support/run_binary.h"

#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

namespace ravlo::test {
namespace {

// The env listing shows the invocation's whole environment: only HOME, under the folder's "home",
// and a fixed PATH, with nothing inherited.
TEST(RunBinary, ExactEnvironmentFolderAndInput) {
  TempDir dir;
  Invocation call = ravlo_invocation(dir, {});
  call.program = "/usr/bin/env";
  EXPECT_EQ(run_binary(call).out,
            "HOME=" + dir.path() + "/home\nPATH=/usr/local/bin:/usr/bin:/bin\n");

  // 200000 bytes exceed what a pipe buffers, so the input must be fed while the output is read;
  // since stdin is no terminal, the shell prints "piped" and ends with status 3.
  call = {.args = {"-c", "pwd; cat; test -t 0 || echo piped; exit 3"},
          .program = "/bin/sh",
          .cwd = dir.path(),
          .stdin_text = std::string(200000, 'x')};  // more than a pipe holds
  RunResult sh = run_binary(call);
  EXPECT_EQ(sh.status, 3);
  EXPECT_EQ(sh.out, dir.path() + "\n" + std::string(200000, 'x') + "piped\n");

  EXPECT_EQ(dir.write("a/b.txt", "text"), dir.path("a/b.txt"));
}

TEST(RunBinary, HungChildIsKilledAndFailsTheTest) {
  RunResult r;
  EXPECT_NONFATAL_FAILURE(
      r = run_binary(
          {.args = {"5"}, .program = "/bin/sleep", .time_limit = std::chrono::milliseconds(200)}),
      "did not finish within 200 ms");
  // The killed child's status is -9, the number of the kill signal negated.
  EXPECT_EQ(r.status, -9);
}

}  // namespace
}  // namespace ravlo::test
