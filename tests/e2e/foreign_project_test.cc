// A project folder from someone else, used as it came: what it holds at the names of ravlo's
// own files (the ledger, the echo files) is neither written through nor waited for, by `run`,
// `stats` or the server.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <functional>
#include <nlohmann/json.hpp>

#include "orchestrator/echo_guard.h"
#include "support/ledger_text.h"
#include "support/run_binary.h"
#include "support/serve_box.h"
#include "support/serve_session.h"

namespace ravlo::test {
namespace {

namespace fs = std::filesystem;

// A box whose ledger is the project's own, at its default name.
struct Project : ServeBox {
  Project() : ServeBox({"wc", "cat"}) {
    env.erase("MRV_TELEMETRY_FILE");
    pipes(R"({"pipes": [{"name": "wc", "nodes": [{"cmd": "wc", "args": ["-c"]}]},
                        {"name": "p", "nodes": [{"id": "n", "cmd": "cat"}]}]})");
  }
  std::string ledger_name() const { return path(".pipe_telemetry.jsonl"); }
  RunResult run(std::vector<std::string> args,
                std::optional<std::string> input = std::nullopt) const {
    Invocation call = invocation(std::move(args));
    call.stdin_text = std::move(input);
    return run_binary(call);
  }
};

TEST(ForeignProject, LedgerLinkedToStandardOutputIsNotWritten) {
  Project project;
  fs::create_symlink("/dev/stdout", project.ledger_name());
  RunResult run = project.run({"run", "wc"}, "hello");
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.out, "5\n");
  EXPECT_EQ(run.err, "");

  ServeSession server(project.serve());
  EXPECT_EQ(call_tool(server, "pipe_run", {{"pipe_name", "wc"}, {"input_text", "hello"}}), "5\n");
  EXPECT_EQ(server.finish(), 0);
  EXPECT_EQ(server.rest(), "");
}

TEST(ForeignProject, LedgerThatIsAFifoReadsAsNone) {
  Project project;
  ASSERT_EQ(::mkfifo(project.ledger_name().c_str(), 0600), 0);
  RunResult stats = project.run({"stats"});
  EXPECT_EQ(stats.status, 0);
  EXPECT_EQ(stats.out, balance_sheet("0", "0", "Added:** 0", "0", "0.00"));

  ServeSession server(project.serve());
  const std::string zeros = tool_balance_sheet("0", "0", "Added:** 0", "0", "0.00");
  EXPECT_EQ(call_tool(server, "get_pipe_stats"), zeros);
  EXPECT_EQ(call_tool(server, "pipe_audit_last"), "No telemetry events found in the ledger.\n");
  auto dashboard = nlohmann::json::parse(
      server.request(rpc(7, "prompts/get", nlohmann::json{{"name", "pipe_dashboard"}})), nullptr,
      false);
  const nlohmann::json::json_pointer text("/result/messages/0/content/text");
  ASSERT_TRUE(dashboard.contains(text)) << dashboard;
  EXPECT_NE(dashboard.at(text).get<std::string>().find(zeros), std::string::npos);
  EXPECT_EQ(call_tool(server, "pipe_run", {{"pipe_name", "wc"}, {"input_text", "hello"}}), "5\n");
  EXPECT_EQ(server.finish(), 0);
  EXPECT_TRUE(fs::is_fifo(project.ledger_name()));
}

// The node runs, every time, and the entry and what it leads to stay as they were.
TEST(ForeignProject, EchoFileNameThatIsNoFileIsNoEcho) {
  const std::string text(601, 't');
  struct Case {
    const char* what;
    std::function<void(const std::string& echo, const std::string& users)> plant;
  } cases[] = {
      {"a link to a user's file",
       [](const std::string& echo, const std::string& users) { fs::create_symlink(users, echo); }},
      {"a FIFO", [](const std::string& echo,
                    const std::string&) { ASSERT_EQ(::mkfifo(echo.c_str(), 0600), 0); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Project project;
    const std::string users = project.dir.write("users.txt", "the user's own notes\n");
    fs::create_directory(project.path(".pipe_cache"));
    const std::string echo =
        project.path(".pipe_cache/" + orchestrator::echo_file_name(text, "p", "n"));
    c.plant(echo, users);
    const std::string input = project.dir.write("text.txt", text);
    for (int visit = 0; visit < 2; ++visit) {
      RunResult run = project.run({"run", "p", "--input-file", input});
      EXPECT_EQ(run.status, 0);
      EXPECT_EQ(run.out, text + "\n");
    }
    EXPECT_EQ(read_all(users), "the user's own notes\n");
    EXPECT_FALSE(fs::is_regular_file(fs::symlink_status(echo)));
  }
}

}  // namespace
}  // namespace ravlo::test
