// `ravlo stats` end to end: the balance sheet of the ledger found from the working directory,
// read past lines that do not count, and all zeros for a ledger that is not UTF-8.
#include <gtest/gtest.h>

#include <filesystem>
#include <regex>

#include "support/ledger_text.h"
#include "support/run_binary.h"

namespace ravlo::test {
namespace {

// A line as the writer lays it out.
std::string event_line(const std::string& type, int in, int out, const std::string& latency) {
  return R"({"type":")" + type + R"(","session_id":"cli","start_time":"2025-03-01T09:15:02+00:00",)"
         R"("tool_name":"p:cli:run","original_chars":)" + std::to_string(in) +
         R"(,"final_chars":)" + std::to_string(out) + R"(,"original_tokens":0,"final_tokens":0,)"
         R"("latency_ms":)" + latency + R"(,"cache_hit":false,"platform":"Generic CLI",)"
         R"("agent":"Main","pipe_name":"p","tier":"tier","reason":"","timestamp":""})";
}

// Runs `stats` in `cwd` (a folder under `dir`) with the sandbox's HOME.
RunResult stats_in(const TempDir& dir, const std::string& cwd, const Environment& extra = {}) {
  Invocation call = ravlo_invocation(dir, {"stats"});
  call.cwd = cwd;
  for (const auto& [name, value] : extra) call.env[name] = value;
  return run_binary(call);
}

TEST(StatsCommand, ReadsTheLedgerAboveTheWorkingDirectory) {
  TempDir dir;
  dir.write("pipes.json", R"({"pipes": []})");  // the marker that places the ledger here
  std::string deep = dir.path("a/b");
  std::filesystem::create_directories(deep);

  RunResult none = stats_in(dir, deep);
  EXPECT_EQ(none.status, 0);
  EXPECT_EQ(none.err, "");
  EXPECT_EQ(none.out, balance_sheet("0", "0", "Added:** 0", "0", "0.00"));

  const std::string half = event_line("tool_call", 9, 1, "5.0");
  const std::string text = event_line("tool_call", 1000, 400, "10.0") + "\n" + "not json\n" +
                           "  \t\n" + "\n" + event_line("tool_call", 100, 300, "30.0") + "\r\n" +
                           event_line("fallback", 1, 900, "99.0") + "\n" +
                           R"({"session_id":"no type"})" + "\n" +
                           event_line("tool_call", 50, 50, "20.0") + "\r\n" +
                           half.substr(0, half.size() / 2);  // a writer caught mid-line
  dir.write(".pipe_telemetry.jsonl", text);
  const std::string want = balance_sheet("200", "600", "Saved:** 400", "3", "20.00");
  RunResult r = stats_in(dir, deep);
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.out, want);
  // Switching recording off does not stop the reader.
  EXPECT_EQ(stats_in(dir, deep, {{"MRV_TELEMETRY_DISABLED", "true"}}).out, want);

  // A line that is not UTF-8 is passed over as one that is not JSON: the others count.
  for (const std::string& bad : {text + "\n\xFF\n", "\xC3(\n" + text,
                                 event_line("tool_call", 7, 1, "1.0") + "\xFF\n" + text}) {
    dir.write(".pipe_telemetry.jsonl", bad);
    RunResult counted = stats_in(dir, deep);
    EXPECT_EQ(counted.status, 0);
    EXPECT_EQ(counted.err, "");
    EXPECT_EQ(counted.out, want);
  }
}

TEST(StatsCommand, CountsWhatRunRecorded) {
  TempDir dir;
  dir.write("pipes.json", R"({"pipes": [{"name": "cut", "nodes": [{"cmd": "head", "args": ["-c", "2"]}]}]})");
  ASSERT_EQ(run_ravlo(dir, {"run", "cut"}, "hello").out, "he\n");
  RunResult r = stats_in(dir, dir.path());
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.err, "");
  std::string masked = std::regex_replace(r.out, std::regex(R"(Latency:\*\* \d+\.\d\dms)"), "Latency:** Nms");
  EXPECT_EQ(masked, balance_sheet("0", "3", "Saved:** 3", "1", "N"));
}

}  // namespace
}  // namespace ravlo::test
