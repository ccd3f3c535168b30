// `ravlo serve` driven by the official TypeScript SDK client: the handshake, the tool list, tool
// calls, a file inside and one outside the root, and the prompt. scripts/setup installs the SDK
// with npm; without node or the installed SDK the test is skipped.
#include <gtest/gtest.h>

#include <filesystem>
#include <nlohmann/json.hpp>
#include <regex>

#include "support/ledger_text.h"
#include "support/serve_box.h"

namespace ravlo::test {
namespace {

// The test looks for the SDK package only under this fixtures directory, beside the client script,
// not anywhere else on Node's module search path.
const std::string kClientDir = std::string(RAVLO_FIXTURES) + "/sdk_client";

// The Node client gets the serve binary, a file under the authorized root and one outside it, and
// prints a single JSON object of what it saw; each field of that object is checked below.
TEST(ServeSdkClient, ConnectsListsCallsReadsAndGetsThePrompt) {
  // Node is looked for only at /usr/bin/node, the same program the invocation runs further down.
  if (!std::filesystem::exists(kClientDir + "/node_modules/@modelcontextprotocol/sdk") ||
      !std::filesystem::exists("/usr/bin/node"))
    GTEST_SKIP() << "the MCP SDK is not installed (scripts/setup --sanitize installs it)";
  ServeBox box;
  // "standard-distill" is a plain cat, so the file the client reads through the server comes back
  // unchanged, as the "inside" field shows.
  box.pipes(R"({"pipes": [{"name": "up", "description": "Upper",
    "nodes": [{"cmd": "tr", "args": ["a-z", "A-Z"]}]},
    {"name": "standard-distill", "nodes": [{"cmd": "cat"}]}]})");
  box.dir.write("work/a.txt", "inside\n");
  box.dir.write("secret.txt", "secret\n");
  // Canonical so that the root given in PIPE_AUTHORIZED_ROOT and the inside path built from it
  // name the directory with symlinks resolved.
  const std::string root = std::filesystem::canonical(box.path("work")).string();
  // Left as given: the refusal message repeats the path exactly as the client passed it.
  const std::string outside = box.path("secret.txt");

  Invocation call = box.invocation({kClientDir + "/client.mjs", RAVLO_BINARY, root + "/a.txt", outside});
  // The argument list keeps the client script first; only the program is switched to node.
  call.program = "/usr/bin/node";
  call.env["PIPE_AUTHORIZED_ROOT"] = root;
  RunResult r = run_binary(call);
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err, "");
  // Throws, and so fails the test, unless the client wrote one JSON document to standard output.
  nlohmann::json seen = nlohmann::json::parse(r.out);

  EXPECT_EQ(seen["server"], (nlohmann::json{{"name", "ravlo-core-mcp"}, {"version", "0.1.0"}}));
  EXPECT_EQ(seen["capabilities"], nlohmann::json::parse(R"({"prompts":{"listChanged":false},
    "tools":{"listChanged":false}})"));
  EXPECT_EQ(seen["tools"], nlohmann::json::parse(R"(["list_pipes","pipe_run","pipe_read_file",
    "pipe_analyze_file","get_pipe_stats","pipe_verify","pipe_audit_last","pipe_onboard",
    "pipe_agent_handoff","pipe_run_dynamic","pipe_list_shadow_tools","pipe_install_aliases",
    "pipe_remove_aliases"])"));
  EXPECT_EQ(seen["list_pipes"], "Available Morvanes:\n- up: Upper\n- standard-distill: No description");
  EXPECT_EQ(seen["pipe_run"], "HELLO SDK");
  EXPECT_EQ(seen["inside"], "inside\n");
  EXPECT_EQ(seen["outside"], "Error reading file: Access denied for path: " + outside +
                                 ". The path must be within the authorized workspace roots.\n");
  // Of all the tool calls the client makes, only the outside read comes back as an error result.
  EXPECT_EQ(seen["errors"], nlohmann::json::array({"pipe_read_file"}));  // only the refusal
  EXPECT_EQ(seen["prompts"], nlohmann::json::array({"pipe_dashboard"}));
  // Two runs were recorded before the prompt: 9 bytes kept, 7 bytes kept.
  std::string prompt = std::regex_replace(seen["prompt"].get<std::string>(),
                                          std::regex(R"(Latency:\*\* \d+\.\d\dms)"),
                                          "Latency:** LATENCYms");
  // Latency is the only part that varies; once masked, the whole dashboard text must match
  // exactly, the balance sheet included.
  EXPECT_EQ(prompt,
            "# dYZr Morvane Dashboard\nYou are currently connected to the Morvane Orchestrator.\n\n"
            "## Active Pipes\nAvailable Morvanes:\n- up: Upper\n- standard-distill: No description"
            "\n\n## Current ROI (Balance Sheet)\n" +
                tool_balance_sheet("0", "0", "Added:** 0", "2", "LATENCY") +
                "\n\n## Instructions\nTo protect your context window, always consider streaming "
                "large tool outputs through the optimal pipe.\n");
}

}  // namespace
}  // namespace ravlo::test
