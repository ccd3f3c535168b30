// The four tools that run the Python package, through `ravlo serve`: with the repository's own
// package in a private home, and with a stand-in that fails in each way a script can.
#include <gtest/gtest.h>

#include <filesystem>

#include "support/python_package.h"
#include "support/serve_box.h"

namespace ravlo::test {
namespace {

using nlohmann::json;

const std::string kRestart = "\n\nRestart your shell (or source the profile) to activate `ravlo`.";

// A box whose PATH has the interpreter, with `package` importable.
struct PythonBox : ServeBox {
  explicit PythonBox(const std::string& package) : ServeBox({"python3", "cat"}) {
    env["PYTHONPATH"] = package;
  }
};

TEST(ServePythonTools, TheRealPackageOnboardsInstallsAndRemoves) {
  PythonBox box(kMorvanePackage);
  box.pipes(R"({"pipes": [{"name": "p", "nodes": [{"cmd": "cat"}]}]})");
  ServeSession server(box.serve());

  std::string report = call_tool(server, "pipe_verify");
  EXPECT_TRUE(report.starts_with("## Morvane Installation Report\n\n✔️ **morvane**: ")) << report;
  EXPECT_NE(report.find("\n✔️ **pipes.json** (`"), std::string::npos) << report;
  EXPECT_NE(report.find("\n✔️ `cat` ➔ `"), std::string::npos) << report;

  const std::string hooks = box.path(".cursor/mcp.json");
  EXPECT_TRUE(call_tool(server, "pipe_onboard", {{"environment", "Cursor"}})
                  .starts_with("Onboarding Successful:\n- " + hooks));
  EXPECT_NE(read_all(hooks).find("\"serve\""), std::string::npos);
  EXPECT_EQ(call_tool(server, "pipe_onboard", {{"environment", "Cursor"}}),
            "Morvane is already active or no targets found in " + box.dir.path() + ".\n");

  const std::string bashrc = box.path("home/.bashrc");
  EXPECT_EQ(call_tool(server, "pipe_install_aliases", {{"shells", "bash"}}),
            "ravlo alias installed:\n  - " + bashrc + kRestart);
  EXPECT_EQ(call_tool(server, "pipe_install_aliases", {{"shells", " bash "}}),
            "ravlo alias already up-to-date - no profile files were modified.\n");
  EXPECT_EQ(call_tool(server, "pipe_remove_aliases"), "ravlo alias removed:\n  - " + bashrc);
  EXPECT_EQ(call_tool(server, "pipe_remove_aliases"),
            "No ravlo alias block found in any profile - nothing removed.\n");
  EXPECT_EQ(server.finish(), 0);
}

TEST(ServePythonTools, ScriptFailuresAreTheToolsText) {
  struct Case {
    std::string mode;
    std::string verify;
    std::string remove;
  } cases[] = {
      {"late", "Error executing verification python script: late failure\n",
       "Error executing remove aliases python script: late failure\n"},
      {"warn",
       "Failed to parse verify script JSON: expected value at line 1 column 1. Output: warning: "
       "careful\n{\"morvane\": {\"ok\": true, \"detail\": \"[\\\"pipes.json\\\", "
       "\\\"pipes.json\\\"]\"}, \"overall\": true}\n",
       "Failed to parse remove aliases JSON: expected value at line 1 column 1. Output: warning: "
       "careful\n[\".bashrc\", \".zshrc\"]\n"},
      {"exit", "Error executing verification python script: boom \xEF\xBF\xBD\n",
       "Error executing remove aliases python script: boom \xEF\xBF\xBD\n"},
      {"number", "## Morvane Installation Report\n\n\n**Overall: ❌ Action required ➔ see items above.**",
       "Failed to parse remove aliases JSON: invalid type: integer `1`, expected a string at line 1 "
       "column 2. Output: [1]\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.mode);
    PythonBox box(kFakeMorvane);
    box.env["FAKE_MORVANE"] = c.mode;
    ServeSession server(box.serve());
    EXPECT_EQ(call_tool(server, "pipe_verify"), c.verify);
    EXPECT_EQ(call_tool(server, "pipe_remove_aliases"), c.remove);
    EXPECT_EQ(server.finish(), 0);
  }
}

TEST(ServePythonTools, AnInterpreterThatCannotStart) {
  PythonBox box(kFakeMorvane);
  box.env["VIRTUAL_ENV"] = unstartable_venv(box.dir);
  ServeSession server(box.serve());
  EXPECT_EQ(call_tool(server, "pipe_verify"), "Error running verify script: Permission denied");
  EXPECT_EQ(call_tool(server, "pipe_onboard", {{"environment", "Cursor"}}),
            "Error running onboard script: Permission denied");
  EXPECT_EQ(call_tool(server, "pipe_install_aliases"),
            "Error running install aliases script: Permission denied");
  EXPECT_EQ(server.finish(), 0);
}

}  // namespace
}  // namespace ravlo::test
