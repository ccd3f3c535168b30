// Names that come from a file or the command line (pipe names, node commands and ids,
// conditions, server commands) reach standard error and the listings with their control
// characters escaped: a name can neither forge a line nor speak to the terminal.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "support/run_binary.h"
#include "support/serve_box.h"

namespace ravlo::test {
namespace {

const std::string kForged = "x\nravlo: note: forged\x1b[31m";
const std::string kShown = "x\\nravlo: note: forged\\x1b[31m";
// A program that is there, and fails.
const std::string kFailing = "fails\x1b[31m";

TEST(EscapedNames, LinesOnStandardErrorAndListingsCarryNoControlCharacter) {
  ServeBox box({"cat"});
  box.pipes(nlohmann::json{
      {"pipes",
       {{{"name", "p"},
         {"logging", {{"enabled", true}, {"fields", {"node"}}}},
         {"nodes",
          {{{"cmd", "cat"}, {"condition", kForged}},
           {{"cmd", kForged}, {"optional", true}},
           {{"cmd", "cat"}, {"next", kForged}}}}},
        {{"name", kForged}, {"nodes", {{{"id", "a"}, {"cmd", "cat"}, {"next", "a"}}}}},
        {{"name", "deps"}, {"nodes", {{{"cmd", kForged}}}}},
        {{"name", "fails"}, {"nodes", {{{"cmd", kFailing}}}}}}},
      {"servers", {{"s", {{"command", {kForged}}}}}}}
                .dump());
  box.script(kFailing, "exit 3");
  struct Case {
    const char* what;
    std::vector<std::string> args;
    std::string err;
    std::string out = "";
  } cases[] = {
      {"a run",
       {"run", "p"},
       "[Morvane] Unknown condition predicate: " + kShown + "\n[PIPE] \u2713 cat\n[PIPE] \u2717 " +
           kShown + "\n[PIPE] \u2713 cat\n[Morvane] Unknown node id '" + kShown +
           "' in pipe 'p'. Stopping.\n",
       "--- [Morvane: Error] ---\nUnknown node id '" + kShown + "' in pipe 'p'.\n"},
      {"a program that cannot start",
       {"run", "deps"},
       "",
       "--- [Morvane: Dependency Error] ---\nDependency not found in PATH: " + kShown + "\n"},
      {"a program that fails",
       {"run", "fails"},
       "",
       "Error in node fails\\x1b[31m: exit status 3\n"},
      {"an unknown pipe",
       {"run", "y\x1b]0;title\x07"},
       "ravlo: error: Pipe 'y\\x1b]0;title\\x07' not found.\n  Available: p, " + kShown +
           ", deps, fails\n"},
      {"a server that cannot start",
       {"tool", "s", "t"},
       "ravlo: tool error: Failed to spawn MCP server 's' (" + kShown +
           "): No such file or "
           "directory\n"},
      {"the listing",
       {"list"},
       "",
       "\nConfigured Pipes:\n  p                        \n    Nodes: cat \u2794 " + kShown +
           " \u2794 cat\n  " + kShown +
           " \n    Nodes: cat\n  deps                     \n    Nodes: " + kShown +
           "\n  fails                    \n    Nodes: fails\\x1b[31m"
           "\n  s                        Registered MCP server. "
           "Can be run in custom pipes.\n\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Invocation call = box.invocation(c.args);
    call.stdin_text = "hi";
    RunResult r = run_binary(call);
    EXPECT_EQ(r.err, c.err);
    if (!c.out.empty()) {
      EXPECT_EQ(r.out, c.out);
    }
  }
  // Names reach standard output escaped as well: the verbose banner's, the loop guard's.
  Invocation looping = box.invocation({"run", kForged, "-v"});
  looping.stdin_text = "hi";
  RunResult loop = run_binary(looping);
  EXPECT_EQ(loop.status, 1);
  EXPECT_TRUE(loop.out.starts_with("--- [Morvane: " + kShown + "] ---\n")) << loop.out;
  EXPECT_TRUE(loop.out.ends_with("--- [Morvane: Loop Guard] ---\nPipe '" + kShown +
                                 "' exceeded 100 steps. Possible infinite loop.\n"))
      << loop.out;
  EXPECT_EQ(loop.out.find('\x1b'), std::string::npos) << loop.out;

  // A word the grammar refuses is named escaped too.
  RunResult refused = run_binary(box.invocation({"stats", kForged}));
  EXPECT_EQ(refused.status, 2);
  EXPECT_NE(refused.err.find(kShown), std::string::npos) << refused.err;
  EXPECT_EQ(refused.err.find('\x1b'), std::string::npos) << refused.err;
}

}  // namespace
}  // namespace ravlo::test
