// The four tools that run the Python package, through `ravlo serve`: with the repository's own
// package in a private home, and with a stand-in that fails in each way a script can.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <optional>

#include <fmt/format.h>

#include "support/open_watch.h"
#include "support/python_package.h"
#include "support/serve_box.h"

namespace ravlo::test {
namespace {

using nlohmann::json;

const std::string kRestart = "\n\nRestart your shell (or source the profile) to activate `ravlo`.";

// A box whose PATH has the interpreter, serving with the built binary (which imports the
// repository's package beside it) or with a link to it beside another `package` (the stand-in
// echoes).
struct PythonBox : ServeBox {
  // Defaults to the built binary. The constructor replaces it only when a package other than
  // kMorvanePackage is asked for, and serve() then launches whichever program was chosen.
  std::string program = RAVLO_BINARY;
  explicit PythonBox(const std::string& package) : ServeBox({"python3", "cat"}) {
    // For any other package, the program becomes whatever checkout returns for the box folder. The
    // served binary then sits beside that package rather than the repository's.
    if (package != kMorvanePackage) program = checkout(dir, package);
    // Echo is the default behaviour. The failure test overwrites FAKE_MORVANE with each mode
    // before calling serve().
    env["FAKE_MORVANE"] = "echo";
  }
  // Copies the base invocation and swaps only the program. Tests change env between sessions and
  // call serve() again to pick the change up.
  Invocation serve() const {
    Invocation call = ServeBox::serve();
    call.program = program;
    return call;
  }
};

// Calls each tool twice in a private home, to check both the first change and the repeat that
// finds nothing to do.
TEST(ServePythonTools, TheRealPackageOnboardsInstallsAndRemoves) {
  PythonBox box(kMorvanePackage);
  box.pipes(R"({"pipes": [{"name": "p", "nodes": [{"cmd": "cat"}]}]})");
  ServeSession server(box.serve());

  // With the pipes config written just above, the report ticks the package, the config file and
  // the cat node.
  std::string report = call_tool(server, "pipe_verify");
  EXPECT_TRUE(report.starts_with("## Morvane Installation Report\n\n✔️ **morvane**: ")) << report;
  EXPECT_NE(report.find("\n✔️ **pipes.json** (`"), std::string::npos) << report;
  EXPECT_NE(report.find("\n✔️ `cat` ➔ `"), std::string::npos) << report;

  const std::string hooks = box.path(".cursor/mcp.json");
  // Onboarding for Cursor writes .cursor/mcp.json inside the box folder, and the file must then
  // mention serve.
  EXPECT_TRUE(call_tool(server, "pipe_onboard", {{"environment", "Cursor"}})
                  .starts_with("Onboarding Successful:\n- " + hooks));
  EXPECT_NE(read_all(hooks).find("\"serve\""), std::string::npos);
  // A second onboarding finds nothing to do and names the box folder instead of failing.
  EXPECT_EQ(call_tool(server, "pipe_onboard", {{"environment", "Cursor"}}),
            "Morvane is already active or no targets found in " + box.dir.path() + ".\n");

  const std::string bashrc = box.path("home/.bashrc");
  EXPECT_EQ(call_tool(server, "pipe_install_aliases", {{"shells", "bash"}}),
            "ravlo alias installed:\n  - " + bashrc + kRestart);
  // Spaces around the shell name are tolerated. " bash " matches the block already installed, so
  // no profile is rewritten.
  EXPECT_EQ(call_tool(server, "pipe_install_aliases", {{"shells", " bash "}}),
            "ravlo alias already up-to-date - no profile files were modified.\n");
  // Removal names the profile it cleaned. A second removal finds no block and still answers as a
  // success.
  EXPECT_EQ(call_tool(server, "pipe_remove_aliases"), "ravlo alias removed:\n  - " + bashrc);
  EXPECT_EQ(call_tool(server, "pipe_remove_aliases"),
            "No ravlo alias block found in any profile - nothing removed.\n");
  // A zero exit shows the server outlived every call.
  EXPECT_EQ(server.finish(), 0);
}

// Refusals from the package come back as tool errors, with the package's own text after the tool's
// prefix.
TEST(ServePythonTools, WhatThePackageCouldNotDoIsTheToolsError) {
  PythonBox box(kMorvanePackage);
  ServeSession server(box.serve());
  const std::string bashrc = box.path("home/.bashrc");
  // A mixed list is partly applied. tcsh is rejected but bash is still installed, and the error
  // lists both.
  EXPECT_EQ(call_tool_error(server, "pipe_install_aliases", {{"shells", "tcsh bash"}}),
            "Error executing install aliases python script: could not install the ravlo alias:\n"
            "  - tcsh: unknown shell (known: bash, fish, pwsh, sh, zsh)\n"
            "installed it in:\n  - " + bashrc + "\n");
  ::chmod(bashrc.c_str(), 0444);
  // With .bashrc made read-only after the install, removal refuses and changes nothing.
  EXPECT_EQ(call_tool_error(server, "pipe_remove_aliases"),
            "Error executing remove aliases python script: could not remove the ravlo alias:\n"
            "  - " + bashrc + ": left unchanged, it is read-only\nnothing was changed.\n");

  const std::string nowhere = box.path("nowhere");
  // A target folder that does not exist is refused before anything is written.
  EXPECT_EQ(call_tool_error(server, "pipe_onboard", {{"target_dir", nowhere}, {"environment", "cursor"}}),
            "Error executing onboarding python script: could not register `ravlo serve` for "
            "Cursor:\n  - " + nowhere + ": no such folder\nnothing was changed.\n");
  // A hook file holding a comment is not JSON. The error carries the parser's message and the file
  // keeps its exact bytes.
  const std::string hooks = box.dir.write(".cursor/mcp.json", "{ // mine\n}");
  EXPECT_EQ(call_tool_error(server, "pipe_onboard", {{"environment", "cursor"}}),
            "Error executing onboarding python script: could not register `ravlo serve` for "
            "Cursor:\n  - " + hooks + ": left unchanged, it is not valid JSON (Expecting property "
            "name enclosed in double quotes at line 1 column 3)\nnothing was changed.\n");
  EXPECT_EQ(read_all(hooks), "{ // mine\n}");
  // Error answers leave the server running, so it still exits with 0.
  EXPECT_EQ(server.finish(), 0);
}

// A hook file that is another user's link to a file of root's: root's file is neither opened
// nor changed, and the refusal names the link.
TEST(ServePythonTools, OnboardingRefusesAnotherUsersLinkAtTheHookFile) {
  // Changing the owner of the link to uid 65534 needs root, so other users skip this test.
  if (::geteuid() != 0) GTEST_SKIP() << "only root can make a link of another user";
  PythonBox box(kMorvanePackage);
  const std::string kept = box.dir.write("kept.json", "{}\n");
  const std::string hooks = box.path(".mcp.json");
  std::filesystem::create_symlink(kept, hooks);
  // lchown changes the link itself, not kept.json, so the link's owner differs from its target's.
  ASSERT_EQ(::lchown(hooks.c_str(), 65534, 65534), 0);
  // Watching opens of kept.json lets the test show the target was never even opened, not just left
  // unchanged.
  OpenWatch watch;
  watch.add(kept);
  ServeSession server(box.serve());
  EXPECT_EQ(call_tool_error(server, "pipe_onboard", {{"environment", "claude"}}),
            "Error executing onboarding python script: could not register `ravlo serve` for "
            "project .mcp.json:\n  - " + hooks + ": left unchanged, it is a symbolic link owned "
            "by another user (uid 65534)\nnothing was changed.\n");
  EXPECT_EQ(server.finish(), 0);
  EXPECT_EQ(watch.opened(), std::vector<std::string>{});
  EXPECT_EQ(read_all(kept), "{}\n");
}

TEST(ServePythonTools, ValuesReachTheFunctionsUnchanged) {
  // Holds a single quote, double quotes, backslashes and a newline, so any quoting slip between
  // server and script would show in the echoed text.
  const std::string odd = "it's \"odd\" \\ with\nbreak \\";
  // With FAKE_MORVANE left at echo, each tool's answer shows the arguments its function received.
  PythonBox box(kFakeMorvane);
  ServeSession server(box.serve());
  const std::string cwd = box.dir.path();
  const auto installed = [](const std::string& shells) {
    return "ravlo alias installed:\n  - " + shells + kRestart;
  };
  // Empty arguments and non-string values both fall back to the working folder and an empty
  // environment. An empty target_dir string passes through as empty. Shells made only of
  // whitespace arrive as null, as if absent. Otherwise shells are split on runs of whitespace:
  // "bash  pwsh" becomes ["bash", "pwsh"], and odd becomes six words.
  struct Case {
    std::string tool;
    json arguments;
    std::string text;
  } cases[] = {
      {"pipe_onboard", json::object(), "Onboarding Successful:\n- " + cwd + "\n- "},
      {"pipe_onboard", {{"target_dir", 5}, {"environment", false}},
       "Onboarding Successful:\n- " + cwd + "\n- "},
      {"pipe_onboard", {{"target_dir", ""}, {"environment", "Cursor"}},
       "Onboarding Successful:\n- \n- Cursor"},
      {"pipe_onboard", {{"target_dir", odd}, {"environment", odd}},
       "Onboarding Successful:\n- " + odd + "\n- " + odd},
      {"pipe_install_aliases", json::object(), installed("null")},
      {"pipe_install_aliases", {{"shells", " \t\n "}}, installed("null")},
      {"pipe_install_aliases", {{"shells", "bash  pwsh"}}, installed(R"(["bash", "pwsh"])")},
      {"pipe_install_aliases", {{"shells", odd}},
       installed(R"(["it's", "\"odd\"", "\\", "with", "break", "\\"])")},
  };
  // Printing the arguments on failure shows which case broke.
  for (const Case& c : cases) EXPECT_EQ(call_tool(server, c.tool, c.arguments), c.text) << c.arguments;
  EXPECT_EQ(server.finish(), 0);

  // The configuration path, unset, empty and odd, to both functions; set, it is named.
  for (const std::optional<std::string>& path : {std::optional<std::string>(), std::optional<std::string>(""),
                                                  std::optional<std::string>(odd)}) {
    // env entries are never erased, so the unset case must come first. Each value then gets its
    // own session so it sees its own environment.
    if (path) box.env["PIPE_CONFIG_PATH"] = *path;
    ServeSession verify(box.serve());
    // Both functions report the path, falling back to pipes.json when unset. With "", quoted is
    // "\"\"" and the list gains "named" because the variable is set.
    const std::string quoted = json(path.value_or("pipes.json")).dump();
    EXPECT_EQ(call_tool(verify, "pipe_verify"),
              "## Morvane Installation Report\n\n✔️ **morvane**: [" + quoted + ", " + quoted +
                  (path ? ", \"named\"" : "") + "]\n\n**Overall: ✔️ All systems operational.**");
    EXPECT_EQ(verify.finish(), 0);
  }
}

TEST(ServePythonTools, TheWorkingFolderIsNotImported) {
  PythonBox box(kFakeMorvane);
  // Decoys planted in the working folder would leave a marker if imported; its contents are
  // printed when the check at the end fails.
  plant_decoys(box.dir);
  ServeSession server(box.serve());
  EXPECT_TRUE(call_tool(server, "pipe_verify").starts_with("## Morvane Installation Report\n\n✔️"));
  EXPECT_EQ(call_tool(server, "pipe_onboard", {{"target_dir", "/p"}, {"environment", "e"}}),
            "Onboarding Successful:\n- /p\n- e");
  // With no shells argument the install function receives null.
  EXPECT_EQ(call_tool(server, "pipe_install_aliases"), "ravlo alias installed:\n  - null" + kRestart);
  EXPECT_EQ(call_tool(server, "pipe_remove_aliases"), "ravlo alias removed:\n  - .bashrc\n  - .zshrc");
  EXPECT_EQ(server.finish(), 0);
  EXPECT_FALSE(std::filesystem::exists(decoy_marker(box.dir))) << read_all(decoy_marker(box.dir));
}

// Each way a script can fail, for each tool: the tool's own text.
TEST(ServePythonTools, ScriptFailuresAreTheToolsText) {
  // exit and parse hold each tool's error prefix and parse-error format. printed is what warn mode
  // expects to see quoted after its warning.
  struct Tool {
    std::string name;
    json arguments;
    std::string exit, parse;
    std::string printed;  // what the stand-in prints on success
  } tools[] = {
      {"pipe_verify", json::object(), "Error executing verification python script: ",
       "Failed to parse verify script JSON: {}. Output: {}",
       R"({"morvane": {"ok": true, "detail": "[\"pipes.json\", \"pipes.json\"]"}, "overall": true})"},
      {"pipe_onboard", {{"target_dir", "/p"}, {"environment", "Cursor"}},
       "Error executing onboarding python script: ",
       "Failed to parse onboard script JSON: {}. Output: {}", R"(["/p", "Cursor"])"},
      {"pipe_install_aliases", {{"shells", "bash"}}, "Error executing install aliases python script: ",
       "Failed to parse install aliases JSON: {}. Output: {}", R"(["[\"bash\"]"])"},
      {"pipe_remove_aliases", json::object(), "Error executing remove aliases python script: ",
       "Failed to parse remove aliases JSON: {}. Output: {}", R"([".bashrc", ".zshrc"])"},
  };
  // Each mode gets a fresh box and server, since the mode travels in that box's env.
  for (const std::string mode : {"late", "warn", "exit", "number"}) {
    PythonBox box(kFakeMorvane);
    box.env["FAKE_MORVANE"] = mode;
    ServeSession server(box.serve());
    for (const Tool& tool : tools) {
      SCOPED_TRACE(mode + " " + tool.name);
      std::string want;
      // late and exit modes answer with the tool's prefix plus the script's message.
      if (mode == "late") want = tool.exit + "late failure\n";
      // In exit mode the undecodable byte comes back as the UTF-8 replacement character U+FFFD.
      if (mode == "exit") want = tool.exit + "boom \xEF\xBF\xBD\n";
      if (mode == "warn")
        want = fmt::format(fmt::runtime(tool.parse), "expected value at line 1 column 1",
                           "warning: careful\n" + tool.printed + "\n");
      // The script prints [1]. verify takes any JSON value and renders an empty report that asks
      // for action, while the other tools expect strings and fail at column 2.
      if (mode == "number")
        want = tool.name == "pipe_verify"  // any JSON value is a report
                   ? "## Morvane Installation Report\n\n\n**Overall: ❌ Action required ➔ see items above.**"
                   : fmt::format(fmt::runtime(tool.parse),
                                 "invalid type: integer `1`, expected a string at line 1 column 2",
                                 "[1]\n");
      ToolAnswer answer = answer_tool(server, tool.name, tool.arguments);
      EXPECT_EQ(answer.text, want);
      // Only pipe_verify in number mode answers without the error flag.
      EXPECT_EQ(answer.is_error, mode != "number" || tool.name != "pipe_verify");
    }
    EXPECT_EQ(server.finish(), 0);
  }
}

// A server runs a one-liner per call: the package beside it, refused, is named once.
TEST(ServePythonTools, ARefusedPackageIsNamedOnce) {
  PythonBox box(kFakeMorvane);
  // Making onboarding.py writable by others gets the package beside the binary refused.
  const std::string package = box.path("checkout/python/morvane");
  ::chmod((package + "/onboarding.py").c_str(), 0666);
  // The interpreter's own path holds the same kFakeMorvane package, so calls still succeed after
  // the refusal.
  box.env["PYTHONPATH"] = kFakeMorvane;  // the interpreter's own: the same stand-in
  ServeSession server(box.serve());
  // Three calls are made, but stderr must hold one line, so the refusal is reported once per
  // server, not once per call.
  for (int call = 0; call < 3; ++call)
    EXPECT_EQ(call_tool(server, "pipe_onboard", {{"target_dir", "/p"}, {"environment", "e"}}),
              "Onboarding Successful:\n- /p\n- e");
  EXPECT_EQ(server.finish(), 0);
  // canonical resolves links, so the expected path matches the one the server prints.
  const std::string shown = std::filesystem::canonical(package).string();
  EXPECT_EQ(server.err(), "ravlo: using the interpreter's morvane, not the one in " + shown + ": " +
                              shown + "/onboarding.py is writable by others\n");
}

TEST(ServePythonTools, AnInterpreterThatCannotStart) {
  PythonBox box(kFakeMorvane);
  // The venv's interpreter cannot be started, so every tool fails before its script runs, each
  // with its own "Error running" prefix and the system's error text.
  box.env["VIRTUAL_ENV"] = unstartable_venv(box.dir);
  ServeSession server(box.serve());
  EXPECT_EQ(call_tool_error(server, "pipe_verify"), "Error running verify script: Permission denied");
  EXPECT_EQ(call_tool_error(server, "pipe_onboard", {{"environment", "Cursor"}}),
            "Error running onboard script: Permission denied");
  EXPECT_EQ(call_tool_error(server, "pipe_install_aliases"),
            "Error running install aliases script: Permission denied");
  EXPECT_EQ(call_tool_error(server, "pipe_remove_aliases"),
            "Error running remove aliases script: Permission denied");
  EXPECT_EQ(server.finish(), 0);
}

}  // namespace
}  // namespace ravlo::test
