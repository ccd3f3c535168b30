/*
 * Checks the exact text that the server's report helpers build from plain values: a Markdown
 * balance sheet from aggregate telemetry stats, a numbered audit of single telemetry events, a
 * list of configured pipes, a table of shadow tools, and a 24-digit instance id made from a clock
 * value and a process id. Each test compares whole strings, so any change of wording, spacing or a
 * trailing line feed in those helpers fails here.
 */
#include <gtest/gtest.h>

#include "server/instance_id.h"
#include "server/ledger_tools.h"
#include "server/listing_tools.h"

namespace ravlo::server {
namespace {

TEST(LedgerTools, BalanceSheet) {
  telemetry::TelemetryStats stats;
  // Default stats print zeros, and a net of zero keeps the "Added" label.
  EXPECT_EQ(balance_sheet_text(stats),
            "## 📊 Morvane Balance Sheet\n- **Signal Injected (Augmentation):** +0 chars\n"
            "- **Noise Incinerated (Reduction):** -0 chars\n- **Net Context Added:** 0 chars\n"
            "- **Platform Events:** 0\n- **Avg Node Latency:** 0.00ms\n");
  // A negative net switches the label to "Saved" and prints its magnitude, so -900 becomes 900;
  // latency shows two decimals, 12.345 as 12.35.
  stats = {.added_chars = 5, .saved_chars = 905, .net_chars = -900, .tool_calls = 3,
           .avg_latency_ms = 12.345};
  EXPECT_EQ(balance_sheet_text(stats),
            "## 📊 Morvane Balance Sheet\n- **Signal Injected (Augmentation):** +5 chars\n"
            "- **Noise Incinerated (Reduction):** -905 chars\n- **Net Context Saved:** 900 chars\n"
            "- **Platform Events:** 3\n- **Avg Node Latency:** 12.35ms\n");
  // The magnitude of INT64_MIN, 9223372036854775808, is one more than INT64_MAX, so this checks
  // that the saved figure is printed in full.
  stats.net_chars = INT64_MIN;
  EXPECT_NE(balance_sheet_text(stats).find("Saved:** 9223372036854775808 chars"), std::string::npos);
}

TEST(LedgerTools, Audit) {
  EXPECT_EQ(audit_text({}), "No telemetry events found in the ledger.\n");
  // Reduction is (original - final) / original as a percentage: (100 - 200) / 100 gives -100.00%
  // for an event that grew.
  telemetry::TelemetryEvent grew{.session_id = "s1", .tool_name = "t:mcp:pipe_run",
                                 .original_chars = 100, .final_chars = 200, .latency_ms = 1.5,
                                 .platform = "Cursor", .agent = "Main", .pipe_name = "p"};
  // With an original size of zero the reduction prints as 0.00% rather than dividing by zero, and
  // unset strings print empty.
  telemetry::TelemetryEvent empty{.original_chars = 0, .final_chars = 7};
  const std::string event1 =
      "\n### Event 1\n- **Pipe Name:** p\n- **Tool Name:** t:mcp:pipe_run\n"
      "- **Original Size:** 100 chars\n- **Final Size:** 200 chars\n- **Reduction:** -100.00%\n"
      "- **Latency:** 1.50ms\n- **Platform:** Cursor\n- **Agent Label:** Main\n"
      "- **Session ID:** `s1`\n";
  const std::string event2 =
      "\n### Event 2\n- **Pipe Name:** \n- **Tool Name:** \n- **Original Size:** 0 chars\n"
      "- **Final Size:** 7 chars\n- **Reduction:** 0.00%\n- **Latency:** 0.00ms\n"
      "- **Platform:** \n- **Agent Label:** \n- **Session ID:** ``\n";
  EXPECT_EQ(audit_text({grew}), "## Morvane Audit (Last 1 Events)\n" + event1);
  // Events are numbered from 1, the header counts them, and one extra blank line parts consecutive
  // events.
  EXPECT_EQ(audit_text({grew, empty}), "## Morvane Audit (Last 2 Events)\n" + event1 + "\n" + event2);
}

TEST(ListingTools, PipesAndShadowTools) {
  config::Config config;
  EXPECT_EQ(pipe_list_text(config), "No pipes configured.\n");
  config.pipes.resize(2);
  config.pipes[0].name = "a";
  config.pipes[0].description = "first";
  config.pipes[1].name = "b";
  // A pipe without a description shows "No description", and the filled list has no final line
  // feed, unlike the empty message.
  EXPECT_EQ(pipe_list_text(config), "Available Morvanes:\n- a: first\n- b: No description");

  EXPECT_EQ(shadow_tools_text({}),
            "No context-processing tools found (no pipes.json and no known CLI tools on PATH).\n");
  // A description goes into the table as is, even with a pipe sign; nodes become backticked names
  // joined by commas, and no nodes shows "-".
  EXPECT_EQ(shadow_tools_text({{"p", "pipes.json", "a|b", {"rg", "mcp:docs/unknown"}},
                               {"srv", "pipes.json", "", {}}}),
            "| Name | Source | Description | Nodes |\n|---|---|---|---|\n"
            "| p | pipes.json | a|b | `rg`, `mcp:docs/unknown` |\n| srv | pipes.json |  | - |");
}

TEST(InstanceId, HexClockThenHexPid) {
  // The clock value becomes 16 lowercase hex digits followed by the pid as 8, both zero-padded:
  // 0x7013 becomes 00007013.
  EXPECT_EQ(format_instance_id(0x18f1940554b138dfULL, 0x7013), "18f1940554b138df00007013");
  EXPECT_EQ(format_instance_id(0, 1), "000000000000000000000001");
  EXPECT_EQ(format_instance_id(UINT64_MAX, UINT32_MAX), "ffffffffffffffffffffffff");
  EXPECT_EQ(instance_id().size(), 24u);
  // The same address on both calls shows that one stored string is returned each time.
  EXPECT_EQ(&instance_id(), &instance_id());
}

}  // namespace
}  // namespace ravlo::server
