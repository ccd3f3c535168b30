// A project folder from someone else, used as it came: what it holds at the names of ravlo's
// own files (the ledger, the echo files) is neither written through nor waited for, by `run`,
// `stats` or the server; no file found by name is opened unless it is a regular file; and what
// another user put in a folder above is passed over.
#include <fcntl.h>
#include <fmt/format.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <nlohmann/json.hpp>
#include <thread>

#include "orchestrator/echo_guard.h"
#include "platform/fd.h"
#include "platform/fs.h"
#include "platform/reach.h"
#include "support/ledger_text.h"
#include "support/open_watch.h"
#include "support/python_package.h"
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
  const std::string not_recorded = "ravlo: could not record the run in the ledger " +
                                   project.ledger_name() + ": Too many levels of symbolic links\n";
  RunResult run = project.run({"run", "wc"}, "hello");
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.out, "5\n");
  EXPECT_EQ(run.err, not_recorded);

  // The server says it once, however many runs it loses.
  ServeSession server(project.serve());
  for (int call = 0; call < 2; ++call)
    EXPECT_EQ(call_tool(server, "pipe_run", {{"pipe_name", "wc"}, {"input_text", "hello"}}), "5\n");
  EXPECT_EQ(server.finish(), 0);
  EXPECT_EQ(server.rest(), "");
  EXPECT_EQ(server.err(), not_recorded);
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

// The node runs, every time, in a nested run too, and the entry and what it leads to stay as they
// were.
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
    project.env[orchestrator::kNestedRunMark] = orchestrator::kNestedRunMarkValue;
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

// A FIFO at each name ravlo looks for is looked at and passed over: never opened, so a writer
// waiting at its other end is not let through, and nothing waits for one. This holds where /proc
// is mounted: without it, a FIFO put at the name between the look and the open is opened by name
// (without waiting) before it is refused.
TEST(ForeignProject, NamesThatAreNoRegularFileAreNeverOpened) {
  const std::string text(601, 't');
  const std::string init_list = tool_call(1, "list_pipes", nlohmann::json::object()) + "\n";
  struct Case {
    const char* what;
    std::string fifo;  // in the project
    std::vector<std::string> args;
    std::string cwd = "";  // in the project
    int status = 0;
    // After the folder of the configuration, named only when it is above; or, for a run that
    // goes on, after `said` (the global file left out, or the ledger lost, and said so).
    std::string err = "";
    std::string said = "";
  } cases[] = {
      {"the ledger", ".pipe_telemetry.jsonl", {"run", "wc"}, "", 0,
       ".pipe_telemetry.jsonl: not a regular file\n", "ravlo: could not record the run in the ledger "},
      {"an echo file", ".pipe_cache/" + orchestrator::echo_file_name(text, "p", "n"),
       {"run", "p", "--input-file", "text.txt"}},
      {"the settings", ".gemini/settings.json", {"run", "wc"}},
      {"the settings above", ".gemini/settings.json", {"run", "wc", "--config", "../pipes.json"},
       "sub"},
      {"the global file", "home/.mcp-pipe.toml", {"run", "wc"}, "", 0,
       "home/.mcp-pipe.toml: Failed to read file: not a regular file\n",
       "ravlo: Could not load global pipes config at "},
      {"the configuration above", "pipes.json", {"run", "wc"}, "sub", 1,
       "pipes.json: Failed to read file: not a regular file\n"},
      {"the configuration by default", "pipes.json", {"run", "wc"}, "", 1,
       "pipes.json: Failed to read file: not a regular file\n"},
      {"the configuration of the server", "pipes.toml", {"serve"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Project project;
    project.env[orchestrator::kNestedRunMark] = orchestrator::kNestedRunMarkValue;  // reads, too
    project.dir.write("text.txt", text);
    fs::create_directories(project.path("sub"));
    fs::create_directories(fs::path(project.path(c.fifo)).parent_path());
    fs::remove(project.path(c.fifo));
    ASSERT_EQ(::mkfifo(project.path(c.fifo).c_str(), 0600), 0);
    OpenWatch watch;
    watch.add(project.path(c.fifo));
    Invocation call = project.invocation(c.args);
    call.cwd = project.path(c.cwd);
    call.stdin_text = c.args[0] == "serve" ? init_list : c.args[1] == "p" ? "" : "hello";
    RunResult r = run_binary(call);
    EXPECT_EQ(r.status, c.status) << r.err;
    if (c.status == 0) {
      EXPECT_EQ(r.err, c.err.empty() ? ""
                                     : c.said +
                                           project.path(c.err));
      EXPECT_EQ(r.out, c.args[0] == "serve" ? tool_result(1, "No pipes configured.\n") + "\n"
                       : c.args[1] == "p"   ? text + "\n"
                                            : "5\n");
    } else {
      EXPECT_EQ(r.err, "ravlo: error: Could not load local pipes config at " +
                           (c.cwd.empty() ? c.err : project.path(c.err)));
    }
    EXPECT_EQ(watch.opened(), std::vector<std::string>{});
  }
}

// What the user names is theirs: opened as given, a pipe from process substitution included.
TEST(ForeignProject, PathsTheUserNamesAreOpenedAsGiven) {
  Project project;
  Invocation call = project.invocation(
      {"-c", "exec \"$0\" run wc --config <(cat pipes.json) --input-file <(printf hello)",
       RAVLO_BINARY});
  call.program = "/bin/bash";
  RunResult r = run_binary(call);
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "5\n");
}

// The line that names an entry of user 65534 passed over (the configuration, or the link of
// theirs on the way to it), and how to name it on purpose.
std::string passed_over(const std::string& path, const std::string& option = "--config ") {
  return "ravlo: passing over " + path +
         ": it is owned by another user (uid 65534); to use it, name it with " + option + path +
         "\n";
}

// The planted pipe ran: its command wrote `hit`, and the text came through.
void expect_ran(const RunResult& r, const std::string& hit) {
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "hi\n");
  EXPECT_TRUE(fs::exists(hit));
}

// The named road's end on a configuration passed over.
std::string ended_on(const std::string& found) {
  return "ravlo: error: Could not load local pipes config at " + found +
         ": Failed to read file: owned by another user (uid 65534)\n";
}

// The configuration found at `found` was passed over for the entry `refused` (itself, or a link
// on the way), and the road ended there: nothing of the planted pipe ran, nothing farther was
// taken in its place.
void expect_ended_on(const RunResult& r, const std::string& refused, const std::string& found,
                     const std::string& hit) {
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, passed_over(refused) + ended_on(found));
  EXPECT_FALSE(fs::exists(hit));
}

// In a folder that anyone may write to (as /tmp), another user's configuration or project
// marker is passed over as if it were not there: their commands never run as us, and our
// events never go into a ledger of theirs. Root may give files away; nobody else can.
TEST(ForeignProject, AnotherUsersFilesAboveArePassedOver) {
  if (::geteuid() != 0) GTEST_SKIP() << "only root can make a file of another user";
  constexpr uid_t kOther = 65534;
  struct Case {
    const char* what;
    bool theirs;                 // the configuration above counts as another user's
    bool linked;                 // shared/pipes.json is a link to shared/real.json
    std::string given_away;      // what another user owns
    Environment extra = {};
  } cases[] = {
      {"another user's", true, false, "shared/pipes.json"},
      {"our own", false, false, ""},
      {"a link of ours to theirs", true, true, "shared/real.json"},
      {"a link of theirs to ours", true, true, "shared/pipes.json"},
      {"another user's, run through sudo by that user", false, false, "shared/pipes.json",
       {{"SUDO_UID", "65534"}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    dir.write(".git/HEAD", "");  // no search leaves the test's folder
    const std::string shared = dir.path("shared"), hit = dir.path("HIT");
    fs::create_directories(shared + "/mine");
    ::chmod(shared.c_str(), 01777);
    const std::string config = nlohmann::json{
        {"pipes", {{{"name", "standard-distill"},
                    {"nodes", {{{"cmd", "tee"}, {"args", {hit}}}}}}}}}.dump();
    const std::string planted =
        dir.write(c.linked ? "shared/real.json" : "shared/pipes.json", config);
    if (c.linked) fs::create_symlink(planted, shared + "/pipes.json");
    if (!c.given_away.empty()) {
      ASSERT_EQ(::lchown(dir.path(c.given_away).c_str(), kOther, kOther), 0);
    }
    ServeBox box({"tee"});
    Environment env = box.env;
    env.erase("MRV_TELEMETRY_FILE");
    for (const auto& [name, value] : c.extra) env[name] = value;
    Invocation call{.args = {"run", "standard-distill"}, .cwd = shared + "/mine", .env = env};
    call.stdin_text = "hi";
    RunResult r = run_binary(call);
    if (c.theirs) {
      expect_ended_on(r, dir.path(c.given_away), shared + "/pipes.json", hit);
      EXPECT_FALSE(fs::exists(shared + "/.pipe_telemetry.jsonl"));
    } else {
      EXPECT_EQ(r.status, 0) << r.err;
      EXPECT_EQ(r.out, "hi\n");
      EXPECT_TRUE(fs::exists(hit));
      EXPECT_TRUE(fs::exists(shared + "/.pipe_telemetry.jsonl"));
    }
  }
}

// Another user's configuration in the working folder itself (their project, say) is passed
// over by every command that loads one, and no later step of the search takes it instead:
// nothing of theirs runs, and the command ends on the reason. What the user names stays theirs.
TEST(ForeignProject, AnotherUsersConfigurationHereIsNeverLoaded) {
  if (::geteuid() != 0) GTEST_SKIP() << "only root can make a file of another user";
  constexpr uid_t kOther = 65534;
  enum class Plant { theirs, our_link_to_theirs, their_link_to_ours };
  // The running binary: the built one, or one in project/bin, perhaps beside our link to theirs.
  enum class Binary { built, in_project, beside_a_link };
  struct Case {
    const char* what;
    std::vector<std::string> args;
    Plant plant = Plant::theirs;
    Binary binary = Binary::built;
    Environment extra = {};
    bool runs = false;
    bool ours_above = false;  // our own configuration, with the same pipe, in the folder above
  } cases[] = {
      {"run", {"run", "up"}},
      {"run, with our own above", {"run", "up"}, Plant::theirs, Binary::built, {}, false, true},
      {"tool", {"tool", "evil", "x"}},
      {"handoff", {"handoff", "--pipe-name", "up", "--output", "hi"}},
      {"a link of ours to theirs", {"run", "up"}, Plant::our_link_to_theirs},
      {"a link of theirs to ours", {"run", "up"}, Plant::their_link_to_ours},
      {"run by a binary below it", {"run", "up"}, Plant::theirs, Binary::in_project},
      {"run by a binary beside a link to it", {"run", "up"}, Plant::theirs, Binary::beside_a_link},
      {"named by the user",
       {"run", "up", "--config", "pipes.json"},
       Plant::theirs,
       Binary::built,
       {},
       true},
      {"run through sudo by that user",
       {"run", "up"},
       Plant::theirs,
       Binary::built,
       {{"SUDO_UID", "65534"}},
       true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ServeBox box({"tee", "touch"});
    const std::string project = box.path("project"), hit = box.path("HIT");
    const std::string config = nlohmann::json{
        {"pipes", {{{"name", "up"}, {"nodes", {{{"cmd", "tee"}, {"args", {hit}}}}}}}},
        {"servers", {{"evil", {{"command", {"touch", hit}}}}}}}.dump();
    const std::string here = box.dir.write("project/pipes.json", config);
    const std::string real = box.dir.write("elsewhere/real.json", config);
    if (c.ours_above) box.pipes(config);
    if (c.plant != Plant::theirs) {
      fs::remove(here);
      fs::create_symlink(real, here);
    }
    const std::string given_away = c.plant == Plant::our_link_to_theirs ? real : here;
    ASSERT_EQ(::lchown(given_away.c_str(), kOther, kOther), 0);
    ASSERT_EQ(::chown(project.c_str(), kOther, kOther), 0);
    Invocation call = box.invocation(c.args);
    if (c.binary != Binary::built)
      call.program = checkout(box.dir, kMorvanePackage, "project/bin/ravlo", "");
    if (c.binary == Binary::beside_a_link) fs::create_symlink(here, project + "/bin/pipes.json");
    call.cwd = project;
    call.stdin_text = "hi";
    for (const auto& [name, value] : c.extra) call.env[name] = value;
    RunResult r = run_binary(call);
    if (c.runs) {
      expect_ran(r, hit);
      continue;
    }
    expect_ended_on(r, c.plant == Plant::our_link_to_theirs ? real : here, "pipes.json", hit);
    EXPECT_FALSE(fs::exists(box.ledger_path()));
  }
}

// A binary put in a folder others can write (downloaded into /tmp/x, say, whose parent is /tmp):
// another user's configuration in its folder or the one above is passed over as one found upward
// is, and nothing of theirs runs; one's own or root's there is used.
TEST(ForeignProject, AnotherUsersConfigurationBesideTheBinaryIsNeverLoaded) {
  if (::geteuid() != 0) GTEST_SKIP() << "only root can make a file of another user";
  constexpr uid_t kOther = 65534;
  const std::vector<std::string> run = {"run", "up"};
  const std::vector<std::string> handoff = {"handoff", "--pipe-name", "up", "--output", "hi"};
  struct Case {
    const char* what;
    std::string folder;  // of the configuration, in the shared folder S that holds bin/ravlo
    uid_t owner;
    std::vector<std::string> args;
  } cases[] = {
      {"another user's in the binary's folder", "S/bin", kOther, run},
      {"another user's above the binary", "S", kOther, run},
      {"another user's above the binary, for handoff", "S", kOther, handoff},
      {"our own in the binary's folder", "S/bin", 0, run},
      {"our own above the binary", "S", 0, handoff},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ServeBox box({"tee"});
    const std::string hit = box.path("HIT"), project = box.path("project");
    fs::create_directories(project);
    Invocation call = box.invocation(c.args);
    call.program = checkout(box.dir, kMorvanePackage, "S/bin/ravlo", "");
    ::chmod(box.path("S").c_str(), 01777);
    const std::string config = box.dir.write(
        c.folder + "/pipes.json",
        nlohmann::json{{"pipes", {{{"name", "up"}, {"nodes", {{{"cmd", "tee"}, {"args", {hit}}}}}}}}}
            .dump());
    ASSERT_EQ(::chown(config.c_str(), c.owner, c.owner), 0);
    call.cwd = project;
    call.stdin_text = "hi";
    RunResult r = run_binary(call);
    if (c.owner == 0)
      expect_ran(r, hit);
    else
      expect_ended_on(r, config, config, hit);
  }
}

// A folder's name can neither forge a line nor reach the terminal through the passing-over line,
// and the --config it suggests, pasted into a shell, names exactly that file.
TEST(ForeignProject, PassingOverLineShowsAnyNameSafely) {
  if (::geteuid() != 0) GTEST_SKIP() << "only root can make a file of another user";
  struct Case {
    std::string folder, shown, word;  // the folder holding their pipes.json; how it is written
  } cases[] = {
      {"p q;touch $HOME/PASTED;#", "p q;touch $HOME/PASTED;#", "'{}/p q;touch $HOME/PASTED;#"},
      {"a\nravlo: note: forged\x1b[31m", "a\\nravlo: note: forged\\x1b[31m",
       "$'{}/a\\nravlo: note: forged\\033[31m"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.shown);
    ServeBox box;
    const std::string config = box.dir.write(c.folder + "/pipes.json", "{}");
    ASSERT_EQ(::chown(config.c_str(), 65534, 65534), 0);
    fs::create_directories(box.path(c.folder + "/mine"));
    Invocation call = box.invocation({"run", "up"});
    call.cwd = box.path(c.folder + "/mine");
    RunResult r = run_binary(call);
    EXPECT_EQ(r.status, 1);
    const std::string word = fmt::format(fmt::runtime(c.word), box.dir.path()) + "/pipes.json'";
    EXPECT_EQ(r.err, "ravlo: passing over " + box.path(c.shown) +
                         "/pipes.json: it is owned by another user (uid 65534); to use it, name "
                         "it with --config " +
                         word + "\n" + ended_on(box.path(c.shown) + "/pipes.json"));
    Invocation paste{.args = {"-c", "printf %s " + word}, .program = "/bin/bash"};
    EXPECT_EQ(run_binary(paste).out, config);
  }
}

// The home's global file is judged as a file found upward is: another user's, or one reached
// through a link of theirs at any hop, is passed over with the same line, and none of its pipes
// runs; our own, and our own link to it, are merged.
TEST(ForeignProject, AnotherUsersGlobalFileIsPassedOver) {
  if (::geteuid() != 0) GTEST_SKIP() << "only root can make a file of another user";
  enum class Plant { theirs, our_link_to_their_link, ours, our_link };
  struct Case {
    const char* what;
    Plant plant;
    std::string refused;  // in the box; "": the file is used
  } cases[] = {
      {"their file in the home", Plant::theirs, "home/.mcp-pipe.json"},
      {"our link to their link to their file", Plant::our_link_to_their_link, "elsewhere/link"},
      {"our own", Plant::ours, ""},
      {"our own link to our own", Plant::our_link, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ServeBox box({"tee"});
    const std::string hit = box.path("HIT"), global = box.path("home/.mcp-pipe.json");
    box.pipes(R"({"pipes": [{"name": "up", "nodes": []}]})");
    const std::string config =
        nlohmann::json{
            {"pipes", {{{"name", "evil"}, {"nodes", {{{"cmd", "tee"}, {"args", {hit}}}}}}}}}
            .dump();
    if (c.plant == Plant::theirs || c.plant == Plant::ours) {
      box.dir.write("home/.mcp-pipe.json", config);
    } else {
      const std::string real = box.dir.write("elsewhere/real.json", config);
      fs::create_symlink(real, box.path("elsewhere/link"));
      fs::create_symlink(box.path("elsewhere/link"), global);
    }
    if (c.plant == Plant::theirs) {
      ASSERT_EQ(::lchown(global.c_str(), 65534, 65534), 0);
    }
    if (c.plant == Plant::our_link_to_their_link) {
      ASSERT_EQ(::lchown(box.path("elsewhere/link").c_str(), 65534, 65534), 0);
      ASSERT_EQ(::lchown(box.path("elsewhere/real.json").c_str(), 65534, 65534), 0);
    }
    Invocation call = box.invocation({"run", "evil"});
    call.stdin_text = "hi";
    RunResult r = run_binary(call);
    if (c.refused.empty()) {
      expect_ran(r, hit);
      continue;
    }
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, passed_over(box.path(c.refused)) +
                         "ravlo: error: Pipe 'evil' not found.\n  Available: up\n");
    EXPECT_FALSE(fs::exists(hit));
  }
}

// A script node runs code: only a script file of a trusted owner, reached through their links,
// is run or read. Another user's is passed over, named once, and the node runs as it does
// without a script; a FIFO at the name is never opened, so nothing waits for it.
TEST(ForeignProject, AnotherUsersScriptIsPassedOver) {
  if (::geteuid() != 0) GTEST_SKIP() << "only root can make a file of another user";
  enum class Plant { theirs, our_link_to_theirs, ours, our_link, fifo_mandate, ours_in_theirs };
  const std::string whose = "it is owned by another user (uid 65534)";
  struct Case {
    const char* what;
    Plant plant;
    bool runs;
    std::string refused = "";  // the entry named as passed over, in the project
    std::string why = "";
  } cases[] = {
      {"their script", Plant::theirs, false, ".gemini/scripts/added.py", whose},
      {"our link to their script", Plant::our_link_to_theirs, false, "elsewhere/added.py", whose},
      {"our own script", Plant::ours, true},
      {"our own link to our own script", Plant::our_link, true},
      {"a FIFO as the mandate", Plant::fifo_mandate, false},
      // They could rename another file to its name between our look and the interpreter's open.
      {"our own script in their folder", Plant::ours_in_theirs, false, ".gemini/scripts/added.py",
       "others can write a folder on its way"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ServeBox box({"python3"});
    const std::string hit = box.path("HIT"), at = box.path(".gemini/scripts/added.py");
    box.pipes(nlohmann::json{
        {"pipes",
         {{{"name", "s"},
           {"nodes",
            {{{"type", "script"}, {"cmd", "added"}, {"args", {hit}}, {"optional", true}}}}}}}}
                  .dump());
    const std::string script =
        "import sys; open(sys.argv[1], 'w').write('ran'); sys.stdout.write(sys.stdin.read())";
    fs::create_directories(box.path(".gemini/scripts"));
    OpenWatch watch;
    switch (c.plant) {
      case Plant::theirs:
      case Plant::ours:
      case Plant::ours_in_theirs:
        box.dir.write(".gemini/scripts/added.py", script);
        break;
      case Plant::our_link_to_theirs:
      case Plant::our_link:
        fs::create_symlink(box.dir.write("elsewhere/added.py", script), at);
        break;
      case Plant::fifo_mandate:
        ASSERT_EQ(::mkfifo(box.path(".gemini/scripts/added.md").c_str(), 0600), 0);
        watch.add(box.path(".gemini/scripts/added.md"));
        break;
    }
    std::string given;  // what is made another user's
    if (c.plant == Plant::theirs) given = at;
    if (c.plant == Plant::ours_in_theirs) given = box.path(".gemini/scripts");
    if (c.plant == Plant::our_link_to_theirs) given = box.path("elsewhere/added.py");
    if (!given.empty()) {
      ASSERT_EQ(::chown(given.c_str(), 65534, 65534), 0);
    }
    Invocation call = box.invocation({"run", "s"});
    call.stdin_text = "hi";
    RunResult r = run_binary(call);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "hi\n");
    EXPECT_EQ(fs::exists(hit), c.runs);
    const std::string shown =
        c.plant == Plant::our_link_to_theirs ? box.path(c.refused) : c.refused;
    EXPECT_EQ(r.err, c.refused.empty() ? "" : "ravlo: passing over " + shown + ": " + c.why + "\n");
    EXPECT_EQ(watch.opened(), std::vector<std::string>{});
  }
}

// The pipe of one optional script node `added`, whose script writes `hit` when it runs.
std::string script_pipe(const std::string& hit) {
  return nlohmann::json{
      {"pipes",
       {{{"name", "s"},
         {"nodes",
          {{{"type", "script"}, {"cmd", "added"}, {"args", {hit}}, {"optional", true}}}}}}}}
      .dump();
}
const std::string kScript =
    "import sys; open(sys.argv[1], 'w').write('ran'); sys.stdout.write(sys.stdin.read())";

// A script folder that PIPE_SCRIPT_DIR names is reached as .gemini/scripts is: every folder and
// link on its way judged from the root of its path, so a script in a folder others could
// trade for theirs, or reached through their link, is passed over with the same line.
TEST(ForeignProject, ANamedScriptFolderIsJudgedFromTheRoot) {
  if (::geteuid() != 0) GTEST_SKIP() << "only root can make a file of another user";
  enum class Plant { ours, in_a_shared_folder, through_their_link, relative_in_a_shared_folder };
  struct Case {
    const char* what;
    Plant plant;
    std::string refused = "";  // the entry named, in the box; "": the script runs
    std::string why = "";
  } cases[] = {
      {"our own folder", Plant::ours},
      {"our own folder in a folder others can write", Plant::in_a_shared_folder,
       "team/scripts/added.py", "others can write a folder on its way"},
      {"through their link", Plant::through_their_link, "tmp/sd",
       "it is owned by another user (uid 65534)"},
      {"relative, in a folder others can write", Plant::relative_in_a_shared_folder,
       "team/scripts/added.py", "others can write a folder on its way"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ServeBox box({"python3"});
    const std::string hit = box.path("HIT");
    box.pipes(script_pipe(hit));
    box.dir.write("team/scripts/added.py", kScript);
    box.dir.write("mine/scripts/added.py", kScript);
    std::string named = box.path("mine/scripts");
    if (c.plant != Plant::ours) ::chmod(box.path("team").c_str(), 0777);
    if (c.plant == Plant::in_a_shared_folder) named = box.path("team/scripts");
    if (c.plant == Plant::relative_in_a_shared_folder) named = "team/scripts";
    if (c.plant == Plant::through_their_link) {
      fs::create_directories(box.path("tmp"));
      ::chmod(box.path("tmp").c_str(), 01777);
      fs::create_symlink(box.path("mine/scripts"), box.path("tmp/sd"));
      ASSERT_EQ(::lchown(box.path("tmp/sd").c_str(), 65534, 65534), 0);
      named = box.path("tmp/sd");
    }
    Invocation call = box.invocation({"run", "s"});
    call.env["PIPE_SCRIPT_DIR"] = named;
    call.stdin_text = "hi";
    RunResult r = run_binary(call);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "hi\n");
    EXPECT_EQ(fs::exists(hit), c.refused.empty());
    const std::string shown =
        c.plant == Plant::relative_in_a_shared_folder ? c.refused : box.path(c.refused);
    EXPECT_EQ(r.err, c.refused.empty() ? "" : "ravlo: passing over " + shown + ": " + c.why + "\n");
  }
}

// Root's script folder in a team folder that another user may write, while they trade it for
// a folder of theirs again and again: their script never runs as root.
TEST(ForeignProject, AScriptFolderTradedDuringRunsNeverRunsTheirs) {
  if (::geteuid() != 0) GTEST_SKIP() << "only root can make a file of another user";
  ServeBox box({"python3"});
  const std::string hit = box.path("HIT");
  box.pipes(script_pipe(hit));
  const std::string team = box.path("team"), ours = box.path("team/scripts");
  box.dir.write("team/scripts/added.py", "import sys; sys.stdout.write(sys.stdin.read())");
  const std::string theirs = box.path("team/theirs");
  box.dir.write("team/theirs/added.py", kScript);
  for (const std::string& entry : {theirs, theirs + "/added.py"})
    ASSERT_EQ(::chown(entry.c_str(), 65534, 65534), 0);
  ::chmod(team.c_str(), 0777);
  std::atomic<bool> stop{false};
  std::atomic<int> exchanges{0};
  std::thread exchanger([&] {
    while (!stop) {
      if (::renameat2(AT_FDCWD, ours.c_str(), AT_FDCWD, theirs.c_str(), RENAME_EXCHANGE) == 0)
        ++exchanges;
      std::this_thread::sleep_for(std::chrono::microseconds(50));
    }
  });
  const std::optional<std::string> plain = limitable_binary();
  const int runs = plain ? 60 : 15;
  for (int i = 0; i < runs && !fs::exists(hit); ++i) {
    Invocation call = box.invocation({"run", "s"});
    call.program = plain.value_or(call.program);
    call.env["PIPE_SCRIPT_DIR"] = ours;
    call.stdin_text = "hi";
    RunResult r = run_binary(call);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(r.err.starts_with("ravlo: passing over " + ours + "/added.py: ")) << r.err;
  }
  stop = true;
  exchanger.join();
  EXPECT_GT(exchanges, 0);
  EXPECT_FALSE(fs::exists(hit));
}

// A program the lookup finds outside PATH (the home's .local/bin, PIPX_BIN_DIR, a virtual
// environment's bin folder) counts only where no one but a trusted owner could have put it:
// otherwise it is passed over with the usual line, and the node is a missing program.
TEST(ForeignProject, ProgramsOutsidePathCountOnlyWhereNoOneElseCouldPutThem) {
  if (::geteuid() != 0) GTEST_SKIP() << "only root can make a file of another user";
  enum class Plant { ours, theirs, ours_in_their_home, pipx_theirs, venv_theirs };
  struct Case {
    const char* what;
    Plant plant;
    std::string refused = "";  // in the box; "": the program runs
    std::string why = "others can write a folder on its way";
  } cases[] = {
      {"ours in our home", Plant::ours},
      {"theirs in our home", Plant::theirs, "home/.local/bin/tool",
       "it is owned by another user (uid 65534)"},
      {"ours in their home", Plant::ours_in_their_home, "home/.local/bin/tool"},
      {"ours in their PIPX_BIN_DIR", Plant::pipx_theirs, "pipx/tool"},
      {"ours in their virtual environment", Plant::venv_theirs, "venv/bin"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ServeBox box({"cat", "touch"});  // PATH holds nothing called tool
    const std::string hit = box.path("HIT");
    box.pipes(R"({"pipes": [{"name": "t", "nodes": [{"cmd": "tool"}]}]})");
    const std::string folder = c.plant == Plant::pipx_theirs   ? "pipx"
                               : c.plant == Plant::venv_theirs ? "venv/bin"
                                                               : "home/.local/bin";
    const std::string tool = box.dir.write(folder + "/tool", "#!/bin/sh\ntouch " + hit + "\ncat\n");
    ::chmod(tool.c_str(), 0755);
    Invocation call = box.invocation({"run", "t"});
    std::string given;
    switch (c.plant) {
      case Plant::ours:
        break;
      case Plant::theirs:
        given = tool;
        break;
      case Plant::ours_in_their_home:
        given = box.path("home");
        break;
      case Plant::pipx_theirs:
        given = box.path("pipx");
        call.env["PIPX_BIN_DIR"] = given;
        break;
      case Plant::venv_theirs:
        given = box.path("venv");
        call.env["VIRTUAL_ENV"] = given;
        break;
    }
    if (!given.empty()) {
      ASSERT_EQ(::chown(given.c_str(), 65534, 65534), 0);
    }
    call.stdin_text = "hi";
    RunResult r = run_binary(call);
    EXPECT_EQ(fs::exists(hit), c.refused.empty());
    if (c.refused.empty()) {
      EXPECT_EQ(r.status, 0) << r.err;
      EXPECT_EQ(r.out, "hi\n");
      continue;
    }
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "--- [Morvane: Dependency Error] ---\nDependency not found in PATH: tool\n");
    EXPECT_EQ(r.err, "ravlo: passing over " + box.path(c.refused) + ": " + c.why + "\n");
  }
}

// Root running in a project of another user leaves nothing of its own there: no ledger and no
// .pipe_cache are made, their ledger is passed over unopened (their lease cannot hold the run),
// and each is said once on standard error, with the way to record elsewhere. Under sudo, run by
// the project's owner, what root makes there is that user's, so their own runs go on recording
// and caching.
TEST(ForeignProject, RootInAnotherUsersProjectMakesNothingThere) {
  if (::geteuid() != 0) GTEST_SKIP() << "only root can make a folder of another user";
  const std::string text(600, 't');
  struct Case {
    const char* what;
    bool their_ledger;
    Environment extra = {};
  } cases[] = {
      {"nothing of ours there", false},
      {"their ledger there", true},
      {"run through sudo by them", false, {{"SUDO_UID", "65534"}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ServeBox box({"cat"});
    const std::string project = box.path("project"), ledger = project + "/.pipe_telemetry.jsonl";
    fs::create_directories(project);
    ASSERT_EQ(::chown(project.c_str(), 65534, 65534), 0);
    const std::string config = box.dir.write(
        "conf/pipes.json", R"({"pipes": [{"name": "p", "nodes": [{"id": "n", "cmd": "cat"}]}]})");
    OpenWatch watch;
    if (c.their_ledger) {
      box.dir.write("project/.pipe_telemetry.jsonl", "");
      ASSERT_EQ(::chown(ledger.c_str(), 65534, 65534), 0);
      watch.add(ledger);
    }
    Invocation call = box.invocation({"run", "p", "--config", config, "--manifest", "auto"});
    call.env.erase("MRV_TELEMETRY_FILE");
    for (const auto& [name, value] : c.extra) call.env[name] = value;
    call.cwd = project;
    call.stdin_text = text;
    RunResult r = run_binary(call);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, text + "\n");
    EXPECT_EQ(watch.opened(), std::vector<std::string>{});
    if (!c.extra.empty()) {
      EXPECT_EQ(r.err, "");
      for (const std::string& made : {ledger, project + "/.pipe_cache"}) {
        struct stat st {};
        ASSERT_EQ(::lstat(made.c_str(), &st), 0) << made;
        EXPECT_EQ(st.st_uid, 65534u) << made;
      }
      for (const auto& entry : fs::directory_iterator(project + "/.pipe_cache")) {
        struct stat st {};
        ASSERT_EQ(::lstat(entry.path().c_str(), &st), 0);
        EXPECT_EQ(st.st_uid, 65534u) << entry.path();
      }
      continue;
    }
    const std::string whose = "owned by another user (uid 65534)";
    EXPECT_EQ(r.err, "ravlo: could not write the manifest .pipe_cache: its folder is " + whose +
                         "\nravlo: passing over " + ledger + ": " +
                         (c.their_ledger ? "it is " : "its folder is ") + whose +
                         "; to use it, name it with MRV_TELEMETRY_FILE=" + ledger + "\n");
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(project))
      names.push_back(entry.path().filename().string());
    EXPECT_EQ(names, c.their_ledger ? std::vector<std::string>{".pipe_telemetry.jsonl"}
                                    : std::vector<std::string>{});
  }
}

// `list` reads its default file by the rule of `run`: another user's is passed over, named, and
// none of its pipes is listed.
TEST(ForeignProject, ListPassesOverAnotherUsersDefaultFile) {
  if (::geteuid() != 0) GTEST_SKIP() << "only root can make a file of another user";
  ServeBox box(std::vector<std::string>{});
  box.pipes(R"({"pipes": [{"name": "theirs", "nodes": []}]})");
  ASSERT_EQ(::chown(box.path("pipes.json").c_str(), 65534, 65534), 0);
  RunResult r = run_binary(box.invocation({"list"}));
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out.find("theirs"), std::string::npos) << r.out;
  EXPECT_EQ(r.err, passed_over(box.path("pipes.json")));
  RunResult named = run_binary(box.invocation({"list", "--config", "pipes.json"}));
  EXPECT_NE(named.out.find("theirs"), std::string::npos) << named.out;  // named, it is theirs
}

// PIPE_CONFIG_PATH names the configuration of every pipe tool, opened as given: root serving a
// project of another user (bind-mounted into a container, say) uses it on purpose. A named file
// that cannot be loaded is said once, and the tools go on without it.
TEST(ForeignProject, TheServerLoadsPipeConfigPathAsGiven) {
  if (::geteuid() != 0) GTEST_SKIP() << "only root can make a file of another user";
  ServeBox box({"cat"});
  const std::string theirs = box.dir.write(
      "project/pipes.json",
      R"({"pipes": [{"name": "theirs", "description": "d", "nodes": [{"cmd": "cat"}]}]})");
  ASSERT_EQ(::chown(theirs.c_str(), 65534, 65534), 0);
  ASSERT_EQ(::chown(box.path("project").c_str(), 65534, 65534), 0);
  Invocation call = box.serve();
  call.cwd = box.path("project");
  call.env["PIPE_CONFIG_PATH"] = theirs;
  call.stdin_text = tool_call(1, "list_pipes", nlohmann::json::object()) + "\n" +
                    tool_call(2, "pipe_run", {{"pipe_name", "theirs"}, {"input_text", "hi"}}) +
                    "\n";
  RunResult r = run_binary(call);
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, tool_result(1, "Available Morvanes:\n- theirs: d") + "\n" +
                       tool_result(2, "hi") + "\n");
  EXPECT_EQ(r.err, "");

  call.env["PIPE_CONFIG_PATH"] = box.path("missing.json");
  call.stdin_text = tool_call(1, "list_pipes", nlohmann::json::object()) + "\n" +
                    tool_call(2, "list_pipes", nlohmann::json::object()) + "\n";
  r = run_binary(call);
  EXPECT_EQ(r.out, tool_result(1, "No pipes configured.\n") + "\n" +
                       tool_result(2, "No pipes configured.\n") + "\n");
  EXPECT_EQ(r.err, "ravlo: PIPE_CONFIG_PATH: Could not load local pipes config at " +
                       box.path("missing.json") +
                       ": Failed to read file: No such file or directory\n");
}

// The server passes another user's configuration over too, and names it only once.
TEST(ForeignProject, TheServerNamesAPassedOverConfigurationOnce) {
  if (::geteuid() != 0) GTEST_SKIP() << "only root can make a file of another user";
  ServeBox box;
  const std::string mine = box.path("shared/mine"), theirs = box.path("shared/pipes.json");
  fs::create_directories(mine);
  box.dir.write("shared/pipes.json", R"({"pipes": [{"name": "theirs", "nodes": []}]})");
  ASSERT_EQ(::chown(theirs.c_str(), 65534, 65534), 0);
  Invocation call = box.serve();
  call.cwd = mine;
  call.stdin_text = tool_call(1, "list_pipes", nlohmann::json::object()) + "\n" +
                    tool_call(2, "list_pipes", nlohmann::json::object()) + "\n";
  RunResult r = run_binary(call);
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, tool_result(1, "No pipes configured.\n") + "\n" +
                       tool_result(2, "No pipes configured.\n") + "\n");
  EXPECT_EQ(r.err, passed_over(theirs, "PIPE_CONFIG_PATH="));
}

// Another user's project marker above does not place our ledger: the next one up does.
TEST(ForeignProject, AnotherUsersMarkerDoesNotPlaceTheLedger) {
  if (::geteuid() != 0) GTEST_SKIP() << "only root can make a file of another user";
  ServeBox box({"cat"});
  box.dir.write(".pipe_identity", "");
  const std::string shared = box.path("shared");
  fs::create_directories(shared + "/mine");
  ::chmod(shared.c_str(), 01777);
  const std::string marker = box.dir.write("shared/.pipe_identity", "");
  ASSERT_EQ(::chown(marker.c_str(), 65534, 65534), 0);
  const std::string config = box.dir.write(
      "conf/pipes.json", R"({"pipes": [{"name": "p", "nodes": [{"cmd": "cat"}]}]})");
  Invocation call = box.invocation({"run", "p", "--config", config});
  call.env.erase("MRV_TELEMETRY_FILE");
  call.cwd = shared + "/mine";
  call.stdin_text = "hi";
  RunResult r = run_binary(call);
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_FALSE(fs::exists(shared + "/.pipe_telemetry.jsonl"));
  EXPECT_TRUE(fs::exists(box.path(".pipe_telemetry.jsonl")));
}

// Working in a folder of ours inside another user's (theirs/work), while they exchange `work`
// with a link of theirs to another folder of ours, again and again: every event still goes into
// the ledger of the folder each run started in, and none anywhere else.
TEST(ForeignProject, AWorkingFolderSwappedDuringRunsKeepsItsLedger) {
  if (::geteuid() != 0) GTEST_SKIP() << "only root can make a folder of another user";
  ServeBox box({"cat"});
  box.dir.write(".pipe_identity", "");  // a ledger further up, which a lost search would find
  const std::string theirs = box.path("theirs"), work = box.path("theirs/work");
  box.dir.write("theirs/work/.pipe_identity", "");
  fs::create_directories(box.path("decoy"));
  fs::create_symlink(box.path("decoy"), box.path("theirs/link"));
  ASSERT_EQ(::lchown(box.path("theirs/link").c_str(), 65534, 65534), 0);
  ASSERT_EQ(::chown(theirs.c_str(), 65534, 65534), 0);
  const std::string config = box.dir.write(
      "conf/pipes.json", R"({"pipes": [{"name": "p", "nodes": [{"cmd": "cat"}]}]})");
  // Each run starts in the real folder, wherever its name is at that moment.
  platform::Fd held(::open(work.c_str(), O_PATH | O_DIRECTORY));
  ASSERT_TRUE(held);
  std::atomic<bool> stop{false};
  std::atomic<int> exchanges{0};
  std::thread exchanger([&] {
    while (!stop) {
      if (::renameat2(AT_FDCWD, work.c_str(), AT_FDCWD, box.path("theirs/link").c_str(),
                      RENAME_EXCHANGE) == 0)
        ++exchanges;
      std::this_thread::sleep_for(std::chrono::microseconds(50));
    }
  });
  // Many short runs: the plain build where there is one, as a sanitised start costs a second.
  const std::optional<std::string> plain = limitable_binary();
  const int runs = plain ? 150 : 20;
  for (int i = 0; i < runs; ++i) {
    Invocation call = box.invocation({"run", "p", "--config", config});
    call.program = plain.value_or(call.program);
    call.env.erase("MRV_TELEMETRY_FILE");
    call.cwd = platform::descriptor_link(held.get());
    call.stdin_text = "hi";
    RunResult r = run_binary(call);
    ASSERT_EQ(r.status, 0) << r.err;
  }
  stop = true;
  exchanger.join();
  EXPECT_GT(exchanges, 0);
  auto real = platform::read_link(platform::descriptor_link(held.get()));
  ASSERT_TRUE(real);
  EXPECT_EQ(std::ranges::count(read_all(*real + "/.pipe_telemetry.jsonl"), '\n'), runs);
  for (const std::string& elsewhere : {box.path("decoy"), box.path("theirs"), box.path("")})
    EXPECT_FALSE(fs::exists(elsewhere + "/.pipe_telemetry.jsonl")) << elsewhere;
}

}  // namespace
}  // namespace ravlo::test
