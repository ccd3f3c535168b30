// The Python-backed tools against a stand-in package: what reaches the functions, and every
// text of their results and failures.
#include <gtest/gtest.h>

#include <fmt/format.h>

#include "platform/fs.h"
#include "server/python_tools.h"
#include "support/python_package.h"

namespace ravlo::server {

// gtest calls this overload when an expectation on ToolText fails, printing an error marker and
// the quoted text. It sits in the type's own namespace so argument-dependent lookup finds it.
void PrintTo(const ToolText& answer, std::ostream* os) {
  *os << (answer.is_error ? "error " : "") << ::testing::PrintToString(answer.text);
}

namespace {

using nlohmann::json;
using test::ScopedEnv;

// A success is a plain text; a failure the same kind of text marked as an error.
ToolText ok(std::string text) { return {std::move(text)}; }

// Fixed pieces of the verify report and of the alias answer; expected texts are built from them,
// so each case spells out only its variable part.
const std::string kReportHead = "## Morvane Installation Report\n\n";
const std::string kReportPass = "\n**Overall: ✔️ All systems operational.**";
const std::string kReportFail = "\n**Overall: ❌ Action required ➔ see items above.**";
const std::string kRestart = "\n\nRestart your shell (or source the profile) to activate `ravlo`.";

// Each test runs with a short PATH, a virtual environment in its own temporary folder,
// PIPE_CONFIG_PATH unset and FAKE_MORVANE set to echo, under which the answers repeat what the
// functions received. Tests override FAKE_MORVANE to choose other behaviour.
class PythonTools : public ::testing::Test {
 protected:
  ScopedEnv search_{"PATH", "/usr/local/bin:/usr/bin:/bin"};  // a plain interpreter starts fast
  test::TempDir dir_;
  ScopedEnv venv_{"VIRTUAL_ENV", test::stand_in_venv(dir_)};
  ScopedEnv config_{"PIPE_CONFIG_PATH", std::nullopt};
  ScopedEnv mode_{"FAKE_MORVANE", "echo"};
};

// Unset, the variable leaves both functions with the default pipes.json. Set, even to an empty
// string, its value is passed unchanged, and a third entry, named, appears only then.
TEST_F(PythonTools, VerifyHandsTheConfigPathToBothFunctions) {
  EXPECT_EQ(pipe_verify(json::object()),
            ok(kReportHead + "✔️ **morvane**: [\"pipes.json\", \"pipes.json\"]\n" + kReportPass));
  const std::string odd = "it's \"odd\" \\ with\nbreak \\";
  // Set, PIPE_CONFIG_PATH is named by the user: read as given, as pipe_run reads it.
  for (const std::string& path : {odd, std::string()}) {
    ScopedEnv config("PIPE_CONFIG_PATH", path);
    // dump gives the JSON string form of the path, escaping the quotes, backslashes and line break
    // of the odd value.
    const std::string quoted = json(path).dump();
    EXPECT_EQ(pipe_verify(json::object()),
              ok(kReportHead + "✔️ **morvane**: [" + quoted + ", " + quoted + ", \"named\"]\n" +
                 kReportPass));
  }
  // A report that asks for action is the tool's answer, not its failure.
  ScopedEnv mode("FAKE_MORVANE", "empty");
  // In empty mode the report lists no items, so only the head and the failing overall line remain,
  // still returned as a success.
  EXPECT_EQ(pipe_verify(json::object()), ok(kReportHead + kReportFail));
}

// target_dir falls back to the working directory, and environment to empty, when either is missing
// or not a string, or when the arguments are not an object. An empty target string is kept as it
// is, not replaced.
TEST_F(PythonTools, OnboardTargetAndEnvironment) {
  const std::string cwd = platform::current_dir().value();
  const std::string odd = "dir \"q\" 'x'\\\nline\\";
  struct Case {
    json arguments;
    std::string want;
  } cases[] = {
      {json::object(), "Onboarding Successful:\n- " + cwd + "\n- "},
      {json{{"target_dir", 5}, {"environment", false}}, "Onboarding Successful:\n- " + cwd + "\n- "},
      {json{{"target_dir", ""}, {"environment", "Cursor"}}, "Onboarding Successful:\n- \n- Cursor"},
      {json{{"target_dir", odd}, {"environment", odd}},
       "Onboarding Successful:\n- " + odd + "\n- " + odd},
      {json("not an object"), "Onboarding Successful:\n- " + cwd + "\n- "},
  };
  for (const auto& c : cases) EXPECT_EQ(pipe_onboard(c.arguments), ok(c.want)) << c.arguments;
  ScopedEnv mode("FAKE_MORVANE", "empty");
  EXPECT_EQ(pipe_onboard(json{{"target_dir", "/p"}}),
            ok("Morvane is already active or no targets found in /p.\n"));
  // The folder is named escaped, as standard error names it: it cannot forge a line.
  EXPECT_EQ(pipe_onboard(json{{"target_dir", "/p\nx\x1b[2J"}}),
            ok("Morvane is already active or no targets found in /p\\nx\\x1b[2J.\n"));
}

// Shells are split on whitespace only, so quotes and backslashes stay inside the words. A blank or
// non-string value is sent as null, not as an empty list.
TEST_F(PythonTools, InstallAliasesSplitsTheShells) {
  struct Case {
    json arguments;
    std::string shells;  // as the function received them, in JSON
  } cases[] = {
      {json::object(), "null"},
      {json{{"shells", " \t\n "}}, "null"},
      {json{{"shells", 7}}, "null"},
      {json{{"shells", "bash  pwsh"}}, R"(["bash", "pwsh"])"},
      {json{{"shells", " it's \"z\" back\\ \n\\"}}, R"(["it's", "\"z\"", "back\\", "\\"])"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(pipe_install_aliases(c.arguments),
              ok("ravlo alias installed:\n  - " + c.shells + kRestart))
        << c.arguments;
  ScopedEnv mode("FAKE_MORVANE", "empty");
  EXPECT_EQ(pipe_install_aliases(json::object()),
            ok("ravlo alias already up-to-date - no profile files were modified.\n"));
}

TEST_F(PythonTools, RemoveAliases) {
  EXPECT_EQ(pipe_remove_aliases(json::object()),
            ok("ravlo alias removed:\n  - .bashrc\n  - .zshrc"));
  ScopedEnv mode("FAKE_MORVANE", "empty");
  EXPECT_EQ(pipe_remove_aliases(json::object()),
            ok("No ravlo alias block found in any profile - nothing removed.\n"));
}

// Each handler has three failure texts of its own: the interpreter could not start; it exited with
// a failing status, and its standard error is quoted; or its output was not the JSON expected, and
// the parser error and the output are quoted.
TEST_F(PythonTools, Failures) {
  struct Tool {
    ToolText (*handler)(const json&);
    std::string start, exit, parse;
  } tools[] = {
      {pipe_verify, "Error running verify script: {}", "Error executing verification python script: {}",
       "Failed to parse verify script JSON: {}. Output: {}"},
      {pipe_onboard, "Error running onboard script: {}", "Error executing onboarding python script: {}",
       "Failed to parse onboard script JSON: {}. Output: {}"},
      {pipe_install_aliases, "Error running install aliases script: {}",
       "Error executing install aliases python script: {}",
       "Failed to parse install aliases JSON: {}. Output: {}"},
      {pipe_remove_aliases, "Error running remove aliases script: {}",
       "Error executing remove aliases python script: {}",
       "Failed to parse remove aliases JSON: {}. Output: {}"},
  };
  test::TempDir dir;
  // This environment's interpreter cannot be executed, so starting it fails with the permission
  // error checked below.
  const std::string venv = test::unstartable_venv(dir);
  const json arguments{{"target_dir", "/p"}};
  for (const auto& tool : tools) {
    SCOPED_TRACE(tool.start);
    {
      ScopedEnv broken("VIRTUAL_ENV", venv);
      EXPECT_EQ(tool.handler(arguments),
                tool_error(fmt::format(fmt::runtime(tool.start), "Permission denied")));
    }
    {
      ScopedEnv mode("FAKE_MORVANE", "exit");
      // Bytes of standard error that are not valid UTF-8 appear as U+FFFD in the message.
      EXPECT_EQ(tool.handler(arguments),
                tool_error(fmt::format(fmt::runtime(tool.exit), "boom \uFFFD\n")));
    }
    {
      // Valid JSON, then a failing status: the status wins.
      ScopedEnv mode("FAKE_MORVANE", "late");
      EXPECT_EQ(tool.handler(arguments),
                tool_error(fmt::format(fmt::runtime(tool.exit), "late failure\n")));
    }
    {
      // The output opens with a warning line, so parsing fails at its first character and the
      // output is quoted after the parser error. Only the start of the text is compared.
      ScopedEnv mode("FAKE_MORVANE", "warn");
      auto [out, is_error] = tool.handler(arguments);
      EXPECT_TRUE(is_error);
      EXPECT_TRUE(out.starts_with(fmt::format(fmt::runtime(tool.parse),
                                              "expected value at line 1 column 1",
                                              "warning: careful\n")))
          << out;
    }
  }
  // Number mode prints [1] where a string is expected, so the three handlers other than verify
  // report a parse failure.
  ScopedEnv mode("FAKE_MORVANE", "number");
  for (const auto& tool : tools) {
    if (tool.handler == pipe_verify) continue;  // any JSON value is a report
    EXPECT_EQ(tool.handler(arguments),
              tool_error(fmt::format(fmt::runtime(tool.parse),
                                     "invalid type: integer `1`, expected a string at line 1 column 2",
                                     "[1]\n")));
  }
}

}  // namespace
}  // namespace ravlo::server
