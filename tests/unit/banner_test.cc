/*
 * Checks the run summary banner against a local builder that assembles the expected layout from
 * its parts. Cases cover the percentage and kilobyte arithmetic, which guard line is chosen,
 * records without sizes or names, an empty record list, and escaping of control characters in
 * names.
 */
#include <gtest/gtest.h>

#include "telemetry/banner.h"

namespace ravlo::telemetry {
namespace {

using orchestrator::NodeRecord;
using Json = nlohmann::json;

const char* kReduced = "\u26a0\ufe0f WARNING: Content distilled. Line numbers DO NOT match raw source.";
const char* kVerified = "\u2714 Guard: Trace-Verified (No Echo)";

std::string banner(const std::string& pipe, const std::string& context, const std::string& guard,
                   const std::string& latency, const std::string& nodes) {
  // The layout lives in one place, so each case states only the values that differ.
  return "--- [Morvane: " + pipe + "] ---\n\U0001f4ca Context: " + context + "\n" + guard +
         "\n\u26a1 Latency: " + latency + "ms\nNodes: " + nodes + "\n-----------------------------\n";
}

TEST(RunSummaryBanner, Example) {
  std::vector<NodeRecord> records = {
      {{"node", "a"}, {"input_size", 48000}, {"output_size", 12000}},
      {{"node", "b"}, {"input_size", 12000}, {"output_size", 6000}},
  };
  // 48000 to 6000 bytes is (48000-6000)/48000 = 87.5% less; sizes are shown in units of 1024 to
  // one decimal, 48000/1024 = 46.875 as 46.9 and 6000/1024 ≈ 5.86 as 5.9, and 1534.31 ms as
  // 1534.3.
  EXPECT_EQ(render_run_summary_banner("standard-distill", records, 48000, 6000, 1534.31),
            banner("standard-distill", "87.5% Reduction (46.9KB -> 5.9KB)", kReduced, "1534.3",
                   "a -> b"));
}

// The sizes are the run's own, whatever its first and last records hold.
TEST(RunSummaryBanner, EdgeCases) {
  struct Case {
    std::vector<NodeRecord> records;
    std::uint64_t in, out;
    std::string context, guard, nodes;
  } cases[] = {
      {{{{"node", "a"}, {"input_size", 1000}, {"output_size", 1000}}},
       1000,
       1000,
       "0.0% Reduction (1.0KB -> 1.0KB)",
       kVerified,
       "a"},
      {{{{"node", "a"}, {"input_size", 100}, {"output_size", 150}}},
       100,
       150,
       "50.0% Augmentation (0.1KB -> 0.1KB)",
       kVerified,
       "a"},
      // An optional node that failed first: its record has no sizes, the run has.
      {{{{"node", "x"}, {"error", "boom"}},
        {{"node", "b"}, {"input_size", 1581}, {"output_size", 93}}},
       1581,
       93,
       "94.1% Reduction (1.5KB -> 0.1KB)",
       kReduced,
       "x -> b"},
      // A validator last, which leaves the text as it was: its record has no sizes either.
      {{{{"input_size", 2048}, {"output_size", 1024}}, {{"node", 7}, {"validator_code", 0}}},
       2048,
       1024,
       "50.0% Reduction (2.0KB -> 1.0KB)",
       kReduced,
       ""},
      {{{{"node", "a"}, {"error", "Timeout"}}},
       0,
       0,
       "0.0% Reduction (0.0KB -> 0.0KB)",
       kVerified,
       "a"},
      {{{{"node", "a"}}}, 2048, 0, "100.0% Reduction (2.0KB -> 0.0KB)", kReduced, "a"},
  };
  // By these expectations the warning line appears whenever output is smaller than input, and the
  // verified line otherwise; 150 bytes from 100 is 50% growth, labeled Augmentation.
  for (const auto& c : cases)
    EXPECT_EQ(render_run_summary_banner("p", c.records, c.in, c.out, 2.0),
              banner("p", c.context, c.guard, "2.0", c.nodes));
}

TEST(RunSummaryBanner, EmptyAndNames) {
  // No records means no banner at all, whatever the sizes.
  EXPECT_EQ(render_run_summary_banner("p", {}, 10, 5, 1.0), "");
  std::vector<NodeRecord> one = {{{"node", "n"}, {"input_size", 10}, {"output_size", 5}}};
  EXPECT_EQ(render_run_summary_banner("", one, 10, 5, 0.05),
            banner("", "50.0% Reduction (0.0KB -> 0.0KB)", kReduced, "0.1", "n"));
  EXPECT_EQ(render_run_summary_banner("a]b", one, 10, 5, 0).substr(0, 20), "--- [Morvane: a]b] -");
  // Names on standard output cannot forge a line or reach the terminal either.
  std::vector<NodeRecord> forged = {{{"node", "t\x1b[2J"}}, {{"node", "u\nv"}}};
  // A newline or escape byte in a pipe or node name is expected back as a visible backslash
  // escape, so a name can neither start a new line nor send a terminal control sequence.
  EXPECT_EQ(
      render_run_summary_banner("p\nq", forged, 10, 5, 0.05),
      banner("p\\nq", "50.0% Reduction (0.0KB -> 0.0KB)", kReduced, "0.1", "t\\x1b[2J -> u\\nv"));
  std::vector<NodeRecord> mixed = {{{"node", "a"}}, {{"node", nullptr}}, Json::object(), {{"node", "c"}}};
  // Records whose node is null or absent are left out of the name list.
  EXPECT_EQ(collect_step_node_names(mixed), (std::vector<std::string>{"a", "c"}));
  EXPECT_EQ(get_trace_node_name(mixed[1]), std::nullopt);
  EXPECT_EQ(get_trace_node_name(mixed[3]), "c");
}

}  // namespace
}  // namespace ravlo::telemetry
