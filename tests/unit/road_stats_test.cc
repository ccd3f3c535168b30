/*
 * Tests the stats road, which reads the telemetry ledger named by MRV_TELEMETRY_FILE and prints a
 * balance sheet of characters added, characters saved, the net change, the event count and the
 * mean latency. sheet() builds the expected text, and run_road() captures what stats_road prints
 * and checks that it returns 0.
 */
#include <gtest/gtest.h>

#include <fstream>

#include "main/roads.h"
#include "support/sandbox.h"

namespace ravlo::cli {
namespace {

using test::ScopedEnv;
using test::TempDir;

std::string sheet(const std::string& added, const std::string& saved, const std::string& net,
                  const std::string& events, const std::string& latency) {
  // The net line takes both its label and its number from net, since its wording depends on
  // whether more was added or saved.
  return "\n## Morvane Balance Sheet\n- **Signal Injected (Augmentation):** +" + added +
         " chars\n- **Noise Incinerated (Reduction):** -" + saved + " chars\n- **Net Context " +
         net + " chars\n- **Platform Events:** " + events + "\n- **Avg Node Latency:** " + latency +
         "ms\n\n";
}

std::string run_road() {
  ::testing::internal::CaptureStdout();
  EXPECT_EQ(stats_road(), 0);
  return ::testing::internal::GetCapturedStdout();
}

TEST(StatsRoad, BalanceSheet) {
  TempDir tmp;
  ScopedEnv file("MRV_TELEMETRY_FILE", tmp.path("ledger.jsonl"));
  // A ledger that does not exist yet gives all zeros, and a zero net is shown as Added.
  EXPECT_EQ(run_road(), sheet("0", "0", "Added:** 0", "0", "0.00"));

  // Each ofstream opens the ledger afresh, so the new lines replace the earlier ones.
  std::ofstream(tmp.path("ledger.jsonl"))
      << R"({"type":"tool_call","original_chars":1000,"final_chars":400,"latency_ms":10.005})" "\n"
      << R"({"type":"tool_call","original_chars":100,"final_chars":300,"latency_ms":30})" "\n";
  // The first line saves 600 chars and the second adds 200, so the net is Saved 400; the latency
  // (10.005 + 30) / 2 = 20.0025 prints as 20.00.
  EXPECT_EQ(run_road(), sheet("200", "600", "Saved:** 400", "2", "20.00"));

  std::ofstream(tmp.path("ledger.jsonl"))
      << R"({"type":"tool_call","original_chars":100,"final_chars":300,"latency_ms":1.234})" "\n"
      << R"({"type":"tool_call","original_chars":300,"final_chars":100,"latency_ms":1.234})" "\n";
  // 200 added and 200 saved cancel to a net of Added 0; the mean of two 1.234 values prints as
  // 1.23.
  EXPECT_EQ(run_road(), sheet("200", "200", "Added:** 0", "2", "1.23"));
}

}  // namespace
}  // namespace ravlo::cli
