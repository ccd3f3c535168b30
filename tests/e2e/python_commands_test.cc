// `ravlo verify` and `ravlo aliases` end to end: through the binary with the repository's
// Python package (and a stand-in for the failures), a temporary HOME and system PATH.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>

#include <nlohmann/json.hpp>

#include "support/python_package.h"
#include "support/run_binary.h"

namespace ravlo::test {
namespace {

const std::string kHead = "## Morvane Installation Report\n\n";

RunResult ravlo_with(const TempDir& dir, std::vector<std::string> args, const Environment& extra) {
  Environment env{{"PYTHONPATH", kMorvanePackage}};
  for (const auto& [name, value] : extra) env[name] = value;
  return run_ravlo(dir, std::move(args), std::nullopt, env);
}

RunResult fake(const TempDir& dir, std::vector<std::string> args, const std::string& mode,
               Environment extra = {}) {
  extra["PYTHONPATH"] = kFakeMorvane;
  extra["FAKE_MORVANE"] = mode;
  return run_ravlo(dir, std::move(args), std::nullopt, extra);
}

void make_program(const TempDir& dir, const std::string& relpath, const std::string& script) {
  ::chmod(dir.write(relpath, "#!/bin/sh\n" + script + "\n").c_str(), 0755);
}

TEST(VerifyCommand, ReportsTheInstallation) {
  TempDir dir;
  dir.write("pipes.json", R"({"pipes": [{"name": "p", "nodes": [{"cmd": "sed"}, {"cmd": "no-such-tool"}]}]})");
  RunResult r = ravlo_with(dir, {"verify"}, {});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err, "");
  EXPECT_TRUE(r.out.starts_with(kHead + "✔️ **morvane**: version 0.5.10 at " + kMorvanePackage +
                                 "/morvane (Python 3."))
      << r.out;
  EXPECT_TRUE(r.out.ends_with(
      "✔️ **pipes.json** (`pipes.json`): valid JSON, 1 pipe\n"
      "❌ **quillon-cli**: not found on PATH; install the quillon package (for instance with "
      "`pipx install quillon`) and make sure the folder of its quillon-cli is on PATH\n"
      "\n### Pipe Node Resolution\n"
      "✔️ `sed` ➔ `/usr/bin/sed`\n"
      "❌ `no-such-tool` ➔ `not found in PATH`\n"
      "\n**Overall: ❌ Action required ➔ see items above.**\n"))
      << r.out;

  // With every command present the verdict passes; the package and binary versions agree.
  make_program(dir, "bin/quillon-cli", "echo 'quillon-cli 2.0.1'");
  make_program(dir, "bin/no-such-tool", "exit 0");
  r = ravlo_with(dir, {"verify", "--config", dir.path("pipes.json")},
                 {{"PATH", dir.path("bin") + ":/usr/local/bin:/usr/bin:/bin"}});
  EXPECT_TRUE(r.out.ends_with("✔️ **pipes.json** (`" + dir.path("pipes.json") +
                              "`): valid JSON, 1 pipe\n"
                              "✔️ **quillon-cli**: quillon-cli 2.0.1 ➔ `" + dir.path("bin/quillon-cli") +
                              "`\n\n### Pipe Node Resolution\n"
                              "✔️ `sed` ➔ `/usr/bin/sed`\n"
                              "✔️ `no-such-tool` ➔ `" + dir.path("bin/no-such-tool") + "`\n"
                              "\n**Overall: ✔️ All systems operational.**\n"))
      << r.out;
}

TEST(VerifyCommand, MissingAndBrokenConfiguration) {
  TempDir dir;
  RunResult r = ravlo_with(dir, {"verify"}, {});
  EXPECT_EQ(r.status, 0);
  EXPECT_NE(r.out.find("❌ **pipes.json** (`pipes.json`): not found"), std::string::npos) << r.out;
  dir.write("broken.toml", "pipes = [");
  r = ravlo_with(dir, {"verify", "--config", "broken.toml"}, {});
  EXPECT_NE(r.out.find("❌ **pipes.json** (`broken.toml`): TOML parse error: "), std::string::npos)
      << r.out;
}

TEST(VerifyCommand, PathReachesBothFunctionsUnchanged) {
  TempDir dir;
  for (const std::string path : {"it's \"odd\" \\ with\nbreak \\", "$(touch x); `y`"}) {
    RunResult r = fake(dir, {"verify", "--config", path}, "echo");
    const std::string quoted = nlohmann::json(path).dump();
    EXPECT_EQ(r.out, kHead + "✔️ **morvane**: [" + quoted + ", " + quoted + "]\n" +
                         "\n**Overall: ✔️ All systems operational.**\n");
  }
  EXPECT_FALSE(std::filesystem::exists(dir.path("x")));
}

TEST(VerifyCommand, Failures) {
  TempDir dir;
  RunResult r = fake(dir, {"verify"}, "exit");
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, "ravlo: verify error: Python script failed: boom \uFFFD\n\n");

  r = fake(dir, {"verify"}, "warn");
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err,
            "ravlo: verify error: Failed to parse JSON: expected value at line 1 column 1. Output: "
            "warning: careful\n{\"morvane\": {\"ok\": true, \"detail\": \"[\\\"pipes.json\\\", "
            "\\\"pipes.json\\\"]\"}, \"overall\": true}\n\n");

  r = fake(dir, {"verify"}, "echo", {{"VIRTUAL_ENV", unstartable_venv(dir)}});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "ravlo: verify error: Failed to run python verification script: Permission denied\n");
}

TEST(AliasesCommand, InstallTwiceThenRemove) {
  TempDir dir;
  const std::string home = dir.path("home");
  const std::string bashrc = home + "/.bashrc";
  dir.write("home/.bashrc", "# mine\n");
  RunResult r = ravlo_with(dir, {"aliases", "install", "--shells", "bash"}, {});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "ravlo alias installed:\n  - " + bashrc +
                       "\n\nRestart your shell (or source the profile) to activate `ravlo`.\n");
  const std::string binary = std::filesystem::canonical(RAVLO_BINARY).string();
  EXPECT_EQ(read_all(bashrc), "# mine\n# >>> ravlo alias (managed by morvane) >>>\nalias ravlo='" +
                                  binary + "'\n# <<< ravlo alias (managed by morvane) <<<\n");

  r = ravlo_with(dir, {"aliases", "install", "--shells", "bash"}, {});
  EXPECT_EQ(r.out, "ravlo alias already up-to-date - no profile files were modified.\n");

  r = ravlo_with(dir, {"aliases", "remove"}, {});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(read_all(bashrc), "# mine\n");
}

TEST(AliasesCommand, ShellsPassedAsTheyAre) {
  TempDir dir;
  RunResult r = fake(dir, {"aliases", "install", "--shells", "pwsh", "--shells", "bash"}, "echo");
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "ravlo alias installed:\n  - [\"pwsh\", \"bash\"]\n\n"
                   "Restart your shell (or source the profile) to activate `ravlo`.\n");
  r = fake(dir, {"aliases", "install"}, "echo");
  EXPECT_NE(r.out.find("  - []\n"), std::string::npos) << r.out;
  // The removal script prints nothing, and neither does the command.
  r = fake(dir, {"aliases", "remove"}, "echo");
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, "");
}

TEST(AliasesCommand, Failures) {
  TempDir dir;
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"aliases", "install", "--shells", "bash"}, {"aliases", "remove"}}) {
    RunResult r = fake(dir, args, "exit");
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "ravlo: aliases error: Python script failed: boom \uFFFD\n\n");
    r = fake(dir, args, "echo", {{"VIRTUAL_ENV", unstartable_venv(dir)}});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "ravlo: aliases error: Failed to run python script: Permission denied\n");
  }
}

}  // namespace
}  // namespace ravlo::test
