// A configuration named by --config that cannot be loaded ends the command with one line.
#include <gtest/gtest.h>

#include "support/run_binary.h"

namespace ravlo::test {
namespace {

constexpr const char* kPrefix = "ravlo: error: Could not load local pipes config at ";

TEST(ConfigNamedRoad, UnloadableFileIsFatal) {
  TempDir dir;
  dir.write("home/.mcp-pipe.toml", "[[pipes]]\nname = \"p\"\nnodes = []\n");  // never consulted
  dir.write("bad.json", "{\"pipes\": 5}");
  dir.write("bad.toml", "version = 5\n");
  dir.write("toml-as-json.TOML", "version = \"1\"\n");
  struct Case {
    std::string config, err;
  } cases[] = {
      {"missing.json", "missing.json: Failed to read file: No such file or directory\n"},
      {"bad.json",
       "bad.json: JSON parse error: invalid type: integer `5`, expected a sequence at line 1 "
       "column 11\n"},
      {"bad.toml",
       "bad.toml: TOML parse error: TOML parse error at line 1, column 11\n  |\n1 | version = 5\n"
       "  |           ^\ninvalid type: integer `5`, expected a string\n\n"},
      {"toml-as-json.TOML",
       "toml-as-json.TOML: JSON parse error: expected value at line 1 column 1\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.config);
    RunResult r = run_ravlo(dir, {"run", "p", "--config", c.config}, "text");
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, kPrefix + c.err);
  }
}

// Found by the default name in the working folder, the file is named as the user would name
// it; found above, by its joined path.
TEST(ConfigNamedRoad, FileFoundIsNamedAsGivenHereAndJoinedAbove) {
  for (const std::string cwd : {"", "a/b"}) {
    SCOPED_TRACE(cwd);
    TempDir dir;
    std::string found = dir.write("pipes.json", "[");
    dir.write("a/b/.keep", "");
    Invocation call = ravlo_invocation(dir, {"run", "p"});
    call.cwd = dir.path(cwd);
    call.stdin_text = "text";
    RunResult r = run_binary(call);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, kPrefix + (cwd.empty() ? "pipes.json" : found) +
                         ": JSON parse error: EOF while parsing a list at line 1 column 1\n");
  }
}

}  // namespace
}  // namespace ravlo::test
