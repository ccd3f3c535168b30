// Where /proc is not mounted (a chroot, a build sandbox, a minimal container), the files ravlo
// finds by name are opened by their name again: the configuration, an existing ledger (under
// a lease too, whatever its holder does) and an existing echo file all still work.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>

#include "orchestrator/echo_guard.h"
#include "support/lease.h"
#include "support/python_package.h"
#include "support/run_binary.h"
#include "support/serve_box.h"

namespace ravlo::test {
namespace {

namespace fs = std::filesystem;

// `call` run by root in a mount namespace of its own, with /proc unmounted there.
RunResult run_without_proc(Invocation call, const std::string& binary) {
  std::vector<std::string> args = {"-m", "/bin/sh", "-c",
                                   R"(/bin/umount -l /proc && exec "$0" "$@")", binary};
  args.insert(args.end(), call.args.begin(), call.args.end());
  call.args = std::move(args);
  call.program = "/usr/bin/unshare";
  return run_binary(call);
}

TEST(WithoutProc, FilesFoundByNameAreOpenedByName) {
  if (::geteuid() != 0) GTEST_SKIP() << "only root can unmount /proc";
  // AddressSanitizer's leak check needs /proc: the plain build is run.
  const std::optional<std::string> binary = limitable_binary();
  if (!binary) GTEST_SKIP() << "no plain build (RAVLO_PLAIN_BINARY) beside the sanitised one";
  ServeBox box({"cat", "tr"});
  box.env.erase("MRV_TELEMETRY_FILE");
  box.pipes(R"({"pipes": [{"name": "up", "nodes": [{"cmd": "tr", "args": ["a-z", "A-Z"]}]},
                          {"name": "p", "nodes": [{"id": "n", "cmd": "tr", "args": ["a", "b"]}]}]})");
  const std::string ledger = box.dir.write(".pipe_telemetry.jsonl", "");
  Invocation probe = box.invocation({"--version"});
  if (run_without_proc(probe, *binary).status != 0)
    GTEST_SKIP() << "no mount namespace may be made here";
  ASSERT_TRUE(fs::exists("/proc/self")) << "the probe unmounted /proc outside its namespace";

  // The configuration by its default name and as typed, each time with the event appended.
  for (std::vector<std::string> args :
       {std::vector<std::string>{"run", "up"}, {"run", "up", "--config", "pipes.json"}}) {
    Invocation call = box.invocation(args);
    call.stdin_text = "hello";
    RunResult run = run_without_proc(call, *binary);
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.out, "HELLO\n");
    EXPECT_EQ(run.err, "");
  }
  // A lease on the ledger is waited out.
  Invocation leased = box.invocation({"run", "up"});
  leased.stdin_text = "hello";
  RunResult run;
  {
    HeldLease lease(ledger);
    run = run_without_proc(leased, *binary);
  }
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(std::ranges::count(read_all(ledger), '\n'), 3);
  // So is one taken back at each break: the open waits for the file, within a bound.
  {
    HeldLease lease(ledger, HeldLease::Holder::takes_it_back);
    run = run_without_proc(leased, *binary);
  }
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(std::ranges::count(read_all(ledger), '\n'), 4);

  // A text seen again after its node ended runs the node again, its echo file written anew; a
  // file set far ahead is read, and in a nested run the node passed over.
  const std::string text(1400, 'a'), ran(1400, 'b');
  const std::string passed = "[Morvane] Echo guard: node n passed over (the same text is being "
                             "worked on)\n";
  using Visit = std::pair<std::string, std::string>;  // the output, standard error
  for (const auto& [expected, err] : {Visit{ran, ""}, Visit{ran, ""}, Visit{text, passed}}) {
    if (expected == text)
      box.dir.write(".pipe_cache/" + orchestrator::echo_file_name(text, "p", "n"), "99999999999");
    Invocation call = box.invocation({"run", "p"});
    call.env[orchestrator::kNestedRunMark] = orchestrator::kNestedRunMarkValue;
    call.stdin_text = text;
    RunResult run = run_without_proc(call, *binary);
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.out, expected + "\n");
    EXPECT_EQ(run.err, err);
  }

  // The file tools read and size a plain file inside the roots.
  const std::string notes = box.dir.write("notes.txt", "notes\n");
  Invocation serve = box.serve();
  serve.stdin_text = tool_call(1, "pipe_read_file", {{"path", notes}, {"pipe_name", "up"}}) +
                     "\n" + tool_call(2, "pipe_analyze_file", {{"path", notes}}) + "\n";
  RunResult served = run_without_proc(serve, *binary);
  EXPECT_EQ(served.out, tool_result(1, "NOTES\n") + "\n" +
                            tool_result(2, "File: notes.txt\nSize: 6 bytes\nRecommendation: Use "
                                           "pipe_read_file with pipe_name='standard-distill'.") +
                            "\n");
  EXPECT_EQ(served.err, "");
}

// `verify` by the plain build of this checkout imports the checkout's package, found from the
// binary's own location, as it does where /proc is mounted.
TEST(WithoutProc, VerifyFindsTheCheckoutsPackage) {
  if (::geteuid() != 0) GTEST_SKIP() << "only root can unmount /proc";
  const std::optional<std::string> binary = limitable_binary();
  if (!binary) GTEST_SKIP() << "no plain build (RAVLO_PLAIN_BINARY) beside the sanitised one";
  ServeBox box({"python3"});
  box.pipes(R"({"pipes": []})");
  if (run_without_proc(box.invocation({"--version"}), *binary).status != 0)
    GTEST_SKIP() << "no mount namespace may be made here";
  RunResult r = run_without_proc(box.invocation({"verify"}), *binary);
  EXPECT_NE(r.out.find("✔️ **morvane**: version 0.5.10 at " + kMorvanePackage + "/morvane (Python"),
            std::string::npos)
      << r.out << r.err;
}

}  // namespace
}  // namespace ravlo::test
