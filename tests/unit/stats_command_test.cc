/*
 * Checks print_balance_sheet's output as the ledger named by MRV_TELEMETRY_FILE goes from missing
 * to two different contents.
 */
#include <gtest/gtest.h>

#include <fstream>

#include "cli/commands.h"
#include "support/ledger_text.h"
#include "support/sandbox.h"

namespace ravlo::cli {
namespace {

using test::balance_sheet;
using test::ScopedEnv;
using test::TempDir;

std::string printed_sheet() {
  ::testing::internal::CaptureStdout();
  EXPECT_EQ(print_balance_sheet(), 0);
  return ::testing::internal::GetCapturedStdout();
}

TEST(StatsBalanceSheet, SumsTheLedger) {
  TempDir tmp;
  ScopedEnv file("MRV_TELEMETRY_FILE", tmp.path("ledger.jsonl"));
  // No ledger file yet: the sheet shows all zeros rather than failing.
  EXPECT_EQ(printed_sheet(), balance_sheet("0", "0", "Added:** 0", "0", "0.00"));

  std::ofstream(tmp.path("ledger.jsonl"))
      << R"({"type":"tool_call","original_chars":1000,"final_chars":400,"latency_ms":10.005})" "\n"
      << R"({"type":"tool_call","original_chars":100,"final_chars":300,"latency_ms":30})" "\n";
  // 1000→400 saves 600 and 100→300 adds 200, so 400 is saved net; latency is (10.005 + 30) / 2 =
  // 20.0025, shown as 20.00.
  EXPECT_EQ(printed_sheet(), balance_sheet("200", "600", "Saved:** 400", "2", "20.00"));

  std::ofstream(tmp.path("ledger.jsonl"))
      << R"({"type":"tool_call","original_chars":100,"final_chars":300,"latency_ms":1.234})" "\n"
      << R"({"type":"tool_call","original_chars":300,"final_chars":100,"latency_ms":1.234})" "\n";
  // 200 added and 200 saved cancel out, and a net of zero is shown as "Added:** 0"; latency 1.234
  // is shown rounded to 1.23.
  EXPECT_EQ(printed_sheet(), balance_sheet("200", "200", "Added:** 0", "2", "1.23"));
}

}  // namespace
}  // namespace ravlo::cli
