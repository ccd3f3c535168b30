// `ravlo list`: the pipes and servers of the one named file, then the known tools on PATH, in
// two padded sections; or the two nothing-found lines.
#include <gtest/gtest.h>

#include <filesystem>

#include "support/serve_box.h"

namespace ravlo::test {
namespace {

namespace fs = std::filesystem;

// Shared empty tool list for every ServeBox below, so the tools each expected listing shows are
// only the ones a test adds with script.
const std::vector<std::string> kNoTools;

// Prepends the subcommand so callers pass only flags; args is taken by value, so the insert leaves
// the caller's vector as it was.
RunResult list(const ServeBox& box, std::vector<std::string> args) {
  args.insert(args.begin(), "list");
  return run_binary(box.invocation(std::move(args)));
}

TEST(ListCommand, PrintsConfiguredEntriesThenToolsOnPath) {
  ServeBox box(kNoTools);
  box.script("rg");
  box.script("jq");
  // The _hidden server is expected nowhere in the output, and servers come out as docs before srv,
  // after all pipes, under the same heading.
  box.pipes(R"({"pipes": [
    {"name": "up", "description": "Upper", "nodes": [{"cmd": "tr", "args": ["a-z", "A-Z"]},
      {"cmd": "cat"}, {"type": "mcp", "server": "docs", "tool": "find"}]},
    {"name": "a-pipe-name-of-thirty-chars-", "description": "Long", "nodes": []},
    {"name": "exactly-twenty-four-char", "nodes": [{"cmd": "cat"}]},
    {"name": "caf\u00e9", "description": "Accent", "nodes": []}],
   "servers": {"srv": {"command": "x"}, "_hidden": {"command": "y"},
               "docs": {"command": "z", "description": "Docs server"}}})");
  RunResult r = list(box, {});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.err, "");
  // Names are padded to 24 columns and then one space: "up" gets 23 spaces, the 24-char name one,
  // and the 28-char name is not cut. "café" is 5 bytes but gets 21 spaces, so the padding counts
  // characters. A Nodes line appears only for non-empty nodes, and an mcp node prints as
  // mcp:server/tool.
  EXPECT_EQ(r.out,
            "\nConfigured Pipes:\n"
            "  up                       Upper\n"
            "    Nodes: tr \u2794 cat \u2794 mcp:docs/find\n"
            "  a-pipe-name-of-thirty-chars- Long\n"
            "  exactly-twenty-four-char \n"
            "    Nodes: cat\n"
            "  caf\u00e9                     Accent\n"
            "  docs                     Docs server\n"
            "  srv                      Registered MCP server. Can be run in custom pipes.\n"
            "\nCurated CLI Tools on PATH:\n"
            "  jq                       Command-line JSON processor\n"
            "  rg                       Fast line-oriented search (ripgrep)\n"
            "\n");
}

TEST(ListCommand, EachSectionStandsAlone) {
  ServeBox box(kNoTools);
  box.dir.write("servers.json", R"({"servers": {"srv": {"command": "x"}}})");
  // A config holding only servers still prints the pipes heading, and no tools section follows
  // while none are scripted yet.
  RunResult servers = list(box, {"--config", "servers.json"});
  EXPECT_EQ(servers.out,
            "\nConfigured Pipes:\n"
            "  srv                      Registered MCP server. Can be run in custom pipes.\n\n");

  box.script("bat");
  fs::create_directories(box.path("bin/fd"));  // a folder is no tool
  RunResult tools = list(box, {});             // no pipes.json here
  EXPECT_EQ(tools.status, 0);
  EXPECT_EQ(tools.out,
            "\nCurated CLI Tools on PATH:\n"
            "  bat                      Syntax-highlighted cat replacement\n\n");
  // A TOML file is read as TOML; its entries still say pipes.json in the server tool.
  box.dir.write("pipes.toml", "[[pipes]]\nname = \"t\"\ndescription = \"From TOML\"\nnodes = []\n");
  // The TOML file yields the same layout as JSON: one padded pipe line with no Nodes line for its
  // empty node list.
  RunResult toml = list(box, {"--config", "pipes.toml"});
  EXPECT_EQ(toml.out,
            "\nConfigured Pipes:\n  t                        From TOML\n"
            "\nCurated CLI Tools on PATH:\n"
            "  bat                      Syntax-highlighted cat replacement\n\n");
}

TEST(ListCommand, NothingFoundNamesTheFileSearched) {
  ServeBox box(kNoTools);
  box.dir.write("empty.json", R"({"pipes": []})");
  box.dir.write("broken.json", "{");
  // Named files are shown as a canonical absolute path whether given bare, with ./ or absolute,
  // while the default search shows the bare name pipes.json.
  const std::string canonical = fs::canonical(box.dir.path()).string();
  struct Case {
    std::vector<std::string> args;
    std::string shown;
  } cases[] = {
      {{}, "pipes.json"},
      {{"--config", "empty.json"}, canonical + "/empty.json"},
      {{"--config", "./empty.json"}, canonical + "/empty.json"},
      {{"--config", box.path("empty.json")}, canonical + "/empty.json"},
  };
  for (const Case& c : cases) {
    // Labels any failing expectation with the argument list of its case.
    SCOPED_TRACE(::testing::PrintToString(c.args));
    RunResult r = list(box, c.args);
    // Finding nothing is not an error: the status stays 0 and the message goes to standard output.
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.out,
              "No pipes configured and no known CLI tools found on PATH.\n  Config searched: " +
                  c.shown + "  |  ~/.mcp-pipe.json\n");
  }
}

// A file the user names must load: one that cannot be read or parsed is an error, not an
// empty listing.
TEST(ListCommand, NamedFileThatDoesNotLoadIsAnError) {
  ServeBox box(kNoTools);
  box.script("jq");
  box.dir.write("broken.json", "{");
  box.dir.write("broken.toml", "[[pipes]\n");
  // Valid JSON whose pipes is not a sequence fails like unparsable JSON, with the position of the
  // 5 in the message.
  box.dir.write("wrong.json", R"({"pipes": 5})");
  struct Case {
    std::string path, why;
  } cases[] = {
      {"missing.json", "Failed to read file: No such file or directory"},
      {"sub/../missing.json", "Failed to read file: No such file or directory"},
      {"broken.json", "JSON parse error: EOF while parsing an object at line 1 column 1"},
      {"wrong.json",
       "JSON parse error: invalid type: integer `5`, expected a sequence at line 1 column 11"},
      {".", "Failed to read file: Is a directory"},
      {"a\nb.json", "Failed to read file: No such file or directory"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    RunResult r = list(box, {"--config", c.path});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "");
    // A newline in the path is printed escaped as backslash-n. Unlike the nothing-found message,
    // the path is shown as given, not canonicalized.
    std::string shown = c.path == "a\nb.json" ? "a\\nb.json" : c.path;
    EXPECT_EQ(r.err,
              "ravlo: error: Could not load local pipes config at " + shown + ": " + c.why + "\n");
  }
  // Only the prefix of the TOML error is checked, since the parser's detail text is not pinned
  // here.
  RunResult toml = list(box, {"--config", "broken.toml"});
  EXPECT_EQ(toml.status, 1);
  EXPECT_TRUE(
      toml.err.starts_with("ravlo: error: Could not load local pipes config at broken.toml: "
                           "TOML parse error: "))
      << toml.err;
}

}  // namespace
}  // namespace ravlo::test
