/*
 * Checks how the list command splits shadow tools by whether their source is "PATH" and how it
 * prints configured pipes first, then PATH tools.
 */
#include <gtest/gtest.h>

#include "cli/list_command.h"

namespace ravlo::cli {
namespace {

using shadow::ShadowTool;

TEST(ListListing, Entries) {
  const std::vector<ShadowTool> tools = {
      {"p", "pipes.json", "", {}}, {"rg", "PATH", "", {"rg"}}, {"s", "x.toml", "", {}}};
  // Both results point into tools and keep input order, so tools must outlive them.
  auto config = collect_non_path_entries(tools);
  auto path = collect_path_entries(tools);
  ASSERT_EQ(config.size(), 2u);
  EXPECT_EQ(config[0], &tools[0]);
  EXPECT_EQ(config[1], &tools[2]);
  ASSERT_EQ(path.size(), 1u);
  EXPECT_EQ(path[0], &tools[1]);
}

TEST(ListListing, Text) {
  // Only with nothing to list is the config path printed, beside the home-folder fallback.
  EXPECT_EQ(list_text({}, "/abs/pipes.json"),
            "No pipes configured and no known CLI tools found on PATH.\n"
            "  Config searched: /abs/pipes.json  |  ~/.mcp-pipe.json\n");
  // Names fill 24 characters (café counts as four) plus one space, longer ones get one space;
  // nodes join with ➔, and a tool without nodes has no Nodes line.
  EXPECT_EQ(list_text({{"distill", "pipes.json", "Short.", {"rg", "mcp:docs/read"}},
                       {"a-name-longer-than-twenty-four", "pipes.json", "Long.", {}},
                       {"café", "pipes.json", "Registered MCP server.", {}},
                       {"jq", "PATH", "Command-line JSON processor", {"jq"}}},
                      "unused"),
            "\nConfigured Pipes:\n"
            "  distill                  Short.\n"
            "    Nodes: rg ➔ mcp:docs/read\n"
            "  a-name-longer-than-twenty-four Long.\n"
            "  café                     Registered MCP server.\n"
            "\nCurated CLI Tools on PATH:\n"
            "  jq                       Command-line JSON processor\n"
            "\n");
  // With no configured pipes only the PATH section prints.
  EXPECT_EQ(list_text({{"rg", "PATH", "search", {"rg"}}}, "unused"),
            "\nCurated CLI Tools on PATH:\n  rg                       search\n\n");
}

}  // namespace
}  // namespace ravlo::cli
