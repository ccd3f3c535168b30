// A signal that ends ravlo while a node runs ends the node's whole process group first; ravlo
// then ends by that signal, as a shell expects.
#include <gtest/gtest.h>
#include <signal.h>

#include <nlohmann/json.hpp>

#include "platform/process.h"
#include "support/children.h"
#include "support/sandbox.h"

namespace ravlo::test {
namespace {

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
    auto child = platform::spawn({RAVLO_BINARY, "run", "p", "--config", dir.write("pipes.json", config.dump())},
                                 {{"HOME", dir.path()}, {"MRV_TELEMETRY_DISABLED", "true"}});
    ASSERT_TRUE(child) << child.error().message;
    ASSERT_TRUE(platform::write_all(child->in().get(), "text"));
    child->in().reset();
    pid_t node = read_pid_file(node_pid), job = read_pid_file(job_pid);

    ::kill(c.to_group ? -child->pid() : child->pid(), c.sig);
    EXPECT_EQ(child->wait(), -c.sig);
    EXPECT_TRUE(ended(node));
    EXPECT_TRUE(ended(job));
  }
}

}  // namespace
}  // namespace ravlo::test
