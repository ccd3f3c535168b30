/*
 * These tests check what discover_shadow_tools returns: the pipes of a JSON or TOML config in file
 * order, then its servers sorted by name, then the known tools found on PATH, also sorted by name.
 * Every config entry reports "pipes.json" as its source, whatever the file is called. A config
 * that is missing, broken or a folder adds nothing and is no error. Each pipe lists one command
 * per top-level node, and nodes inside branch_sequences are not listed.
 */
#include "shadow/discovery.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <thread>

#include "support/sandbox.h"

namespace ravlo::shadow {
namespace {

using test::ScopedEnv;
using test::TempDir;

// Writes a one-line script and gives it mode 0755, so it counts as an executable regular file;
// returns its full path.
std::string executable(const TempDir& dir, const std::string& relpath) {
  std::string path = dir.write(relpath, "#!/bin/sh\n");
  ::chmod(path.c_str(), 0755);
  return path;
}

// Builds the entry expected for a tool found on PATH: source "PATH", the description from the
// known_tools table, and its own name as the only command. `at` throws for a name the table lacks.
ShadowTool path_tool(const std::string& name) {
  return {name, "PATH", known_tools().at(name), {name}};
}

TEST(Discovery, KnownToolsOnPathOnlyRegularExecutables) {
  TempDir dir;
  executable(dir, "bin/rg");
  executable(dir, "bin2/bat");
  executable(dir, "bin2/rg");                               // the first hit is enough: rg once
  std::filesystem::create_directories(dir.path("bin/jq"));  // a folder is not a tool
  // A regular file without exec bits is skipped as well.
  dir.write("bin/yq", "not executable\n");
  // bin is searched before bin2; the result still comes out sorted, so bat precedes rg.
  ScopedEnv path("PATH", dir.path("bin") + ":" + dir.path("bin2"));
  EXPECT_EQ(discover_shadow_tools(dir.path("missing.json")),
            (std::vector<ShadowTool>{path_tool("bat"), path_tool("rg")}));
  EXPECT_EQ(discover_shadow_tools(std::nullopt),
            (std::vector<ShadowTool>{path_tool("bat"), path_tool("rg")}));
}

TEST(Discovery, NoPathNoKnownTools) {
  // With PATH unset nothing is searched, which gives an empty list rather than an error.
  ScopedEnv path("PATH", std::nullopt);
  EXPECT_TRUE(discover_shadow_tools(std::nullopt).empty());
}

TEST(Discovery, PipesThenSortedServersFromJson) {
  TempDir dir;
  // A folder that does not exist keeps PATH tools out, so only config entries appear.
  ScopedEnv path("PATH", dir.path("empty"));
  std::string config = dir.write("my-pipes.json", R"({
    "pipes": [
      {"name": "p1", "description": "first",
       "nodes": [{"cmd": "rg", "args": ["-n", "x"]}, {"type": "mcp", "server": "docs"},
                 {"type": "mcp"}, {"type": "mcp", "server": "", "tool": "t"},
                 {"type": "validator"}, {"cmd": ""}],
       "branch_sequences": {"b": [{"cmd": "hidden"}]}},
      {"name": "p0", "nodes": []}
    ],
    "servers": {
      "beta": {"command": "b"},
      "alpha": {"command": "a", "description": ""},
      "_internal": {"command": "i"},
      "gamma": {"command": "g", "description": "Docs server"}
    }
  })");
  // A node with no usable cmd that is not an MCP node is listed by its whole debug rendering.
  const std::string validator =
      "Node { cmd: None, args: Array [], help_msg: None, optional: false, tee: None, node_type: "
      "\"validator\", server: None, tool: None, input_key: None, id: None, next: None, condition: "
      "None, branches: None, timeout: None }";
  std::vector<ShadowTool> got = discover_shadow_tools(config);
  ASSERT_EQ(got.size(), 5u);
  // An absent MCP server or tool becomes "unknown", but an empty server stays empty, as in
  // "mcp:/t". The branch command "hidden" does not appear.
  EXPECT_EQ(got[0], (ShadowTool{"p1",
                                "pipes.json",
                                "first",
                                {"rg", "mcp:docs/unknown", "mcp:unknown/unknown", "mcp:/t",
                                 validator, got[0].commands.back()}}));
  // An empty cmd also falls back to the rendering; only its start is checked here.
  EXPECT_TRUE(got[0].commands.back().starts_with("Node { cmd: Some(\"\")"));
  EXPECT_EQ(got[1], (ShadowTool{"p0", "pipes.json", "", {}}));
  // Servers are sorted and "_internal" is dropped. An empty description stays empty, while beta,
  // which has none, gets the default text.
  EXPECT_EQ(got[2], (ShadowTool{"alpha", "pipes.json", "", {}}));
  EXPECT_EQ(
      got[3],
      (ShadowTool{"beta", "pipes.json", "Registered MCP server. Can be run in custom pipes.", {}}));
  EXPECT_EQ(got[4], (ShadowTool{"gamma", "pipes.json", "Docs server", {}}));
}

TEST(Discovery, TomlFileAndBrokenFile) {
  TempDir dir;
  executable(dir, "bin/jq");
  ScopedEnv path("PATH", dir.path("bin"));
  std::string toml = dir.write("conf/pipes.toml",
                               "[[pipes]]\nname = \"t\"\nnodes = [{cmd = \"sed\"}]\n"
                               "[servers.s]\ncommand = \"x\"\n");
  // Pipes come first, then servers, then PATH tools.
  EXPECT_EQ(discover_shadow_tools(toml),
            (std::vector<ShadowTool>{
                {"t", "pipes.json", "", {"sed"}},
                {"s", "pipes.json", "Registered MCP server. Can be run in custom pipes.", {}},
                path_tool("jq")}));
  // A truncated config is ignored as a whole, with no partial pipes.
  std::string broken = dir.write("broken.json", "{\"pipes\": [");
  EXPECT_EQ(discover_shadow_tools(broken), (std::vector<ShadowTool>{path_tool("jq")}));
  EXPECT_EQ(discover_shadow_tools(dir.path("conf")), (std::vector<ShadowTool>{path_tool("jq")}));
}

// Eight threads fetch the table at once; identical addresses show they share one instance built
// once.
TEST(Discovery, KnownToolsTableBuiltOnceForAllThreads) {
  std::vector<const KnownTools*> seen(8);
  std::vector<std::thread> threads;
  for (auto& slot : seen) threads.emplace_back([&slot] { slot = &known_tools(); });
  for (auto& t : threads) t.join();
  for (const KnownTools* table : seen) EXPECT_EQ(table, seen.front());
  std::vector<std::string> names;
  // Iteration yields the names in alphabetical order.
  for (const auto& [name, description] : known_tools()) names.push_back(name);
  EXPECT_EQ(names,
            (std::vector<std::string>{"bat", "fd", "jq", "markitdown", "pandoc", "rg", "yq"}));
  EXPECT_EQ(known_tools().at("rg"), "Fast line-oriented search (ripgrep)");
}

}  // namespace
}  // namespace ravlo::shadow
