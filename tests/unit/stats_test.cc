/*
 * Checks compute_telemetry_stats, load_recent_tool_calls and scan_ledger against a JSON-lines
 * ledger in a temporary folder that MRV_TELEMETRY_FILE points at. Each test writes the whole file
 * through the Stats fixture and then reads it back. Lines come from text_of applied to a Line,
 * whose defaults make a tool_call in session "s" with zero counts. The tests pin down which lines
 * are skipped, how counts are summed, how the session and time filters pick lines, and that the
 * chunked reader's result does not depend on its chunk size.
 */
#include <gtest/gtest.h>
#include <fmt/format.h>

#include <fstream>

#include "platform/clock.h"
#include "support/sandbox.h"
#include "telemetry/ledger_scan.h"
#include "telemetry/stats.h"

namespace ravlo::telemetry {
namespace {

using test::ScopedEnv;
using test::TempDir;

// The defaults fill every field that text_of prints, so a test names only what it varies; empty
// time strings give a line with no readable time.
struct Line {
  std::string type = "tool_call";
  std::string session = "s";
  std::uint64_t in = 0, out = 0;
  double latency = 0;
  std::string start_time{}, timestamp{};
};

// Braces are doubled because fmt reads single ones as replacement fields; the counts and latency
// are printed unquoted, so they come out as JSON numbers.
std::string text_of(const Line& l) {
  return fmt::format(
      R"({{"type":"{}","session_id":"{}","start_time":"{}","original_chars":{},"final_chars":{},"latency_ms":{},"timestamp":"{}"}})",
      l.type, l.session, l.start_time, l.in, l.out, l.latency, l.timestamp);
}

// A negative count gives a time in the future, as the TimeWindow test uses for a line two hours
// ahead.
std::string ago(std::int64_t seconds) {
  return util::rfc3339(platform::now_utc() - std::chrono::seconds(seconds));
}

class Stats : public ::testing::Test {
 protected:
  TempDir tmp;
  // Members are initialised in declaration order, so tmp exists before path is built from it, and
  // file sets the variable from the finished path.
  std::string path = tmp.path("ledger.jsonl");
  ScopedEnv file{"MRV_TELEMETRY_FILE", path};

  // Binary mode writes the bytes unchanged, so \r endings, invalid UTF-8 and unterminated last
  // lines reach the reader exactly as given.
  void write(const std::string& text) { std::ofstream(path, std::ios::binary) << text; }
  void write_lines(const std::vector<std::string>& lines) {
    std::string text;
    for (const auto& l : lines) text += l + "\n";
    write(text);
  }
  static TelemetryStats all() { return compute_telemetry_stats(std::nullopt, std::nullopt); }
};

TEST_F(Stats, NoLedgerGivesZeros) {
  // A missing ledger reads as an empty one: default stats and no recent calls.
  EXPECT_EQ(all(), TelemetryStats{});
  EXPECT_TRUE(load_recent_tool_calls(10).empty());
}

TEST_F(Stats, SumsAndSkipsWhatDoesNotRead) {
  write_lines({
      text_of({.in = 1000, .out = 400, .latency = 10.0}),
      "",
      "   ",
      "\xE3\x80\x80\t",  // Unicode white space only
      "not json",
      R"({"session_id":"no type"})",
      text_of({.in = 100, .out = 300, .latency = 30.0}) + "\r",  // CRLF ending
      text_of({.in = 50, .out = 50, .latency = 20.0}),
      text_of({.type = "fallback", .in = 1, .out = 999, .latency = 1e6}),
      text_of({.type = "bypass"}),
      text_of({.type = "unmapped"}),
      text_of({.type = "other", .in = 5}),
      R"({"type":"tool_call","agent":null,"original_chars":7})",  // wrong type: skipped
  });
  // Only the three tool_call lines are summed: 1000→400 saves 600, 100→300 adds 200 and 50→50
  // changes nothing, so net is 200 - 600 = -400 and the average latency is (10 + 30 + 20) / 3 =
  // 20. The fallback, bypass and unmapped lines are only counted, "other" adds nothing, and the
  // line whose agent is null is dropped whole.
  TelemetryStats want{.added_chars = 200, .saved_chars = 600, .net_chars = -400, .tool_calls = 3,
                      .avg_latency_ms = 20.0, .fallbacks = 1, .bypasses = 1, .unmapped = 1};
  EXPECT_EQ(all(), want);
}

TEST_F(Stats, SumsWrapAround) {
  // The added amounts are UINT64_MAX and 2; their sum wraps modulo 2^64 to 1, and net_chars
  // follows it.
  write_lines({text_of({.in = 0, .out = UINT64_MAX}), text_of({.in = 0, .out = 2})});
  auto s = all();
  EXPECT_EQ(s.added_chars, 1u);
  EXPECT_EQ(s.net_chars, 1);
}

TEST_F(Stats, SessionFilter) {
  write_lines({text_of({.session = "a", .in = 10}), text_of({.session = "A", .in = 20}),
               text_of({.session = "", .in = 40})});
  // The session match is exact and case-sensitive, and an empty string selects lines whose session
  // is empty rather than turning the filter off.
  EXPECT_EQ(compute_telemetry_stats("a", std::nullopt).saved_chars, 10u);
  EXPECT_EQ(compute_telemetry_stats("", std::nullopt).saved_chars, 40u);
  EXPECT_EQ(compute_telemetry_stats("b", std::nullopt), TelemetryStats{});
}

TEST_F(Stats, TimeWindow) {
  const std::int64_t now = util::unix_seconds(platform::now_utc());
  write_lines({
      text_of({.in = 1, .start_time = ago(2 * 3600)}),            // too old
      text_of({.in = 2, .start_time = ago(59 * 60)}),             // kept
      text_of({.in = 4}),                                         // no time: kept
      text_of({.in = 8, .start_time = "yesterday"}),              // unparsable: kept
      text_of({.in = 16, .timestamp = std::to_string(now - 7200) + ".25"}),  // Unix seconds, old
      text_of({.in = 32, .timestamp = ago(3 * 3600)}),            // timestamp used when start_time is empty
      text_of({.in = 64, .start_time = ago(-7200)}),              // future: kept
      text_of({.in = 128, .start_time = "1600-01-01T00:00:00Z"}),  // very old, still a date
      text_of({.in = 256, .start_time = "Sat Mar 01 09:15:02 2025"}),
      text_of({.in = 512, .start_time = "Sat, 01 Mar 2025 09:15:02 +0000"}),
      text_of({.in = 1024, .timestamp = "1e400"}),                // out of range: unparsable, kept
  });
  // 2 + 4 + 8 + 64 + 1024 = 1102: a window of 1.0 keeps the 59-minute-old line, the lines with no
  // readable time and the future one. It drops the two-hour-old lines (1, 16, 32), the 1600 date
  // and the two lines in other date formats.
  EXPECT_EQ(compute_telemetry_stats(std::nullopt, 1.0).saved_chars, 2u + 4 + 8 + 64 + 1024);
  // A NaN window is not applied, and 1e12 reaches back past 1600, so both keep every line: 1 + 2 +
  // ... + 1024 = 2047.
  EXPECT_EQ(compute_telemetry_stats(std::nullopt, std::nan("")).saved_chars, 2047u);
  EXPECT_EQ(compute_telemetry_stats(std::nullopt, 1e12).saved_chars, 2047u);
  // A negative window drops even the 59-minute-old line, but the lines with no readable time and
  // the one two hours ahead remain.
  EXPECT_EQ(compute_telemetry_stats(std::nullopt, -1.0).saved_chars, 4u + 8 + 64 + 1024);
}

TEST_F(Stats, RecentToolCallsNewestFirst) {
  std::vector<std::string> lines;
  for (int i = 1; i <= 5; ++i) {
    // Sessions t1 to t5 are tool calls in file order; the fallback lines after t2 and t4 must not
    // be returned.
    lines.push_back(text_of({.session = "t" + std::to_string(i)}));
    if (i == 2 || i == 4) lines.push_back(text_of({.type = "fallback", .session = "f"}));
  }
  write_lines(lines);
  // Newest means last in the file: the limit of 3 takes t5, t4 and t3 in that order.
  auto recent = load_recent_tool_calls(3);
  ASSERT_EQ(recent.size(), 3u);
  EXPECT_EQ(recent[0].session_id, "t5");
  EXPECT_EQ(recent[1].session_id, "t4");
  EXPECT_EQ(recent[2].session_id, "t3");
  // A limit above the number of tool calls returns all five, and a limit of 0 returns none.
  EXPECT_EQ(load_recent_tool_calls(100).size(), 5u);
  EXPECT_TRUE(load_recent_tool_calls(0).empty());
}

TEST_F(Stats, HalfWrittenAndUnterminatedLastLines) {
  std::string good = text_of({.in = 10});
  write(good + "\n" + good);  // a complete last line without its line feed counts
  EXPECT_EQ(all().tool_calls, 2u);
  // The cut-off half line is not valid JSON, so it is skipped like any bad line, and only the
  // first line counts.
  write(good + "\n" + good.substr(0, good.size() / 2));
  EXPECT_EQ(all().tool_calls, 1u);
  EXPECT_EQ(load_recent_tool_calls(5).size(), 1u);
}

// A line that is not UTF-8 is skipped as a line that is not JSON is; the others count.
TEST_F(Stats, InvalidUtf8LineIsSkippedLikeABadLine) {
  std::string good = text_of({.in = 10});
  std::string inside_string = R"({"type":"tool_call","agent":"caf)" "\xC3" R"("})";
  // The bad bytes sit at a line's start, inside a JSON string, in a multi-byte character cut short
  // at the end of the file, or in a two-byte sequence UTF-8 never allows. counted is how many good
  // lines remain.
  struct Case {
    std::string text;
    std::uint64_t counted;
  } cases[] = {
      {"\xFF\n" + good + "\n", 1},
      {good + "\n" + inside_string + "\n" + good + "\n", 2},
      {good + "\n" + good + "\xE2\x82", 1},
      {good + "\n\xC0\xAF", 1},
  };
  for (const Case& c : cases) {
    write(c.text);
    EXPECT_EQ(all().tool_calls, c.counted);
    // Each good line has 10 original characters and 0 final ones, so it saves 10.
    EXPECT_EQ(all().saved_chars, 10 * c.counted);
    EXPECT_EQ(load_recent_tool_calls(5).size(), c.counted);
  }
}

// The chunked reader gives the same events whatever the chunk size, with lines and multi-byte
// characters cut at every possible place.
TEST_F(Stats, ChunkBoundariesDoNotMatter) {
  // agent_line holds multi-byte characters for chunk cuts to fall inside, and long_line is longer
  // than 4096 bytes, so it spans several chunks even at the largest tested size.
  std::string agent_line = R"({"type":"tool_call","agent":"caf)" "\xC3\xA9 \xF0\x9F\x93\x8A" R"(","original_chars":3})";
  std::string long_line = R"({"type":"tool_call","agent":")" + std::string(5000, 'x') + R"("})";
  // Between the events are a CRLF ending, a blank line and a whitespace-only line. The last
  // agent_line has no line feed, so four events are expected.
  std::string text = agent_line + "\r\n\n" + long_line + "\n  \n" + text_of({.in = 7}) + "\n" + agent_line;
  write(text);
  auto collect = [&](std::size_t chunk) {
    std::vector<std::string> agents;
    bool ok = scan_ledger({.named = true, .path = path}, chunk,
                          [&](TelemetryEvent&& e) { agents.push_back(e.agent); });
    return std::make_pair(ok, agents);
  };
  // The default chunk size gives the reference result, and every smaller size, odd ones included,
  // must give the same success flag and agents.
  auto want = collect(kLedgerChunkBytes);
  ASSERT_TRUE(want.first);
  ASSERT_EQ(want.second.size(), 4u);
  EXPECT_EQ(want.second[0], "caf\xC3\xA9 \xF0\x9F\x93\x8A");
  for (std::size_t chunk : {16, 17, 18, 19, 20, 21, 23, 29, 64, 4096}) EXPECT_EQ(collect(chunk), want) << chunk;

  // A line with an invalid byte after a valid prefix is skipped whichever chunk it lands in.
  write(text + "\n" + agent_line.substr(0, 28) + "\"x\xF0\x9F\x93\"}\n");
  for (std::size_t chunk : {16, 17, 19, 4096}) EXPECT_EQ(collect(chunk), want) << chunk;
  // A folder does not read.
  EXPECT_FALSE(scan_ledger({.named = true, .path = tmp.path()}, 64, [](TelemetryEvent&&) {}));
}

}  // namespace
}  // namespace ravlo::telemetry
