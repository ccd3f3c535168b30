/*
 * Checks three timestamp parsers, asctime, RFC 3339 and RFC 2822. Each comes in an epoch form
 * giving whole seconds plus nanoseconds and in a SystemTime form. Tables of text and expected
 * seconds go through check, where a null expectation means the text must be rejected. The accepted
 * cases all name the instant kSat, written with varied case, spacing and zone offsets.
 */
#include <gtest/gtest.h>

#include "telemetry/clock_parse.h"

namespace ravlo::telemetry {
namespace {

using platform::SystemTime;

constexpr std::int64_t kSat = 1740820502;  // 2025-03-01T09:15:02Z, a Saturday

struct Case {
  const char* text;
  std::optional<std::int64_t> want;  // whole seconds, or unparsable
};

// N is deduced from the array; only whole seconds are compared, so a fraction in a case's text
// does not affect it.
template <std::size_t N>
void check(std::optional<EpochTime> (*parse)(std::string_view), const Case (&cases)[N]) {
  for (const auto& c : cases) {
    auto got = parse(c.text);
    EXPECT_EQ(got ? std::optional<std::int64_t>(got->seconds) : std::nullopt, c.want) << c.text;
  }
}

TEST(ClockParse, Asctime) {
  // Names of any case and length and inner runs of blanks are accepted. The weekday must match the
  // date, the day must exist, and no blank may lead or trail.
  const Case cases[] = {
      {"Sat Mar 01 09:15:02 2025", kSat},
      {"sat MAR 1 09:15:02 2025", kSat},               // any case, one-digit day
      {"Saturday March 01 09:15:02 2025", kSat},       // full names
      {"Sat  Mar 01  09:15:02   2025", kSat},          // runs of blanks
      {"Fri Mar 01 09:15:02 2025", std::nullopt},      // weekday disagrees with the date
      {"Sat Feb 29 09:15:02 2025", std::nullopt},      // no such day
      {"Sat Mar 01 24:00:00 2025", std::nullopt},
      {"Sat Mar 01 09:15:02 2025 ", std::nullopt},     // trailing input
      {" Sat Mar 01 09:15:02 2025", std::nullopt},
      {"Sat Mar 01 09:15 2025", std::nullopt},
      {"2025-03-01T09:15:02Z", std::nullopt},
  };
  check(parse_asctime_epoch, cases);
}

TEST(ClockParse, Rfc3339HonoursOffsetsAndFractions) {
  auto t = parse_rfc3339_epoch("2025-03-01T09:15:02.512+00:00");
  ASSERT_TRUE(t);
  EXPECT_EQ(t->seconds, kSat);
  EXPECT_EQ(t->nanos, 512'000'000u);
  // Offsets are taken off the local time: 10:15:02+01:00 and 04:45:02-04:30 both give 09:15:02
  // UTC.
  const Case cases[] = {
      {"2025-03-01T10:15:02+01:00", kSat},
      {"2025-03-01T04:45:02-04:30", kSat},
      {"2025-03-01t09:15:02z", kSat},
      {"2025-03-01 09:15:02Z", kSat},
      {"2025-03-01T09:15:02.123456789123Z", kSat},  // digits past nine are dropped
      {"2025-03-01T09:15:02", std::nullopt},         // the offset is required
      {"2025-03-01T09:15:02+24:00", std::nullopt},
      {"2025-03-01T09:15:02.Z", std::nullopt},
      {"2025-3-01T09:15:02Z", std::nullopt},
      {"2025-02-29T09:15:02Z", std::nullopt},
      {"2024-02-29T00:00:00Z", 1709164800},
  };
  check(parse_rfc3339_epoch, cases);
}

TEST(ClockParse, Rfc2822) {
  // EST counts as five hours behind, so 04:15:02 EST is 09:15:02 UTC; without seconds the time is
  // 09:15:00, two seconds before kSat.
  const Case cases[] = {
      {"Sat, 01 Mar 2025 09:15:02 +0000", kSat},
      {"01 Mar 2025 09:15:02 +0000", kSat},
      {"sat, 1 mar 2025 10:15:02 +0100", kSat},
      {"Sat, 01 Mar 25 09:15:02 GMT", kSat},           // two-digit year: 2000s below 50
      {"Sat, 01 Mar 2025 04:15:02 EST", kSat},
      {"Sat, 01 Mar 2025 09:15:02 +0000 (UTC)", kSat},
      {"Sat, 01 Mar 2025 09:15 +0000", kSat - 2},      // seconds are optional
      {"Fri, 01 Mar 2025 09:15:02 +0000", std::nullopt},
      {"Sat 01 Mar 2025 09:15:02 +0000", std::nullopt},  // weekday without its comma
      {"Sat, 01 Mar 2025 09:15:02", std::nullopt},
      {"Sat, 01 Mar 2025 09:15:02 +2400", std::nullopt},
      {"Sat, 01 Mar 2025 09:15:02 +0000 (open", std::nullopt},
  };
  check(parse_rfc2822_epoch, cases);
}

TEST(ClockParse, SystemTimeFormsNarrowTheRange) {
  EXPECT_EQ(parse_rfc3339("2025-03-01T09:15:02.512+00:00"),
            SystemTime(std::chrono::seconds(kSat)) + std::chrono::milliseconds(512));
  EXPECT_EQ(parse_asctime("Sat Mar 01 09:15:02 2025"), SystemTime(std::chrono::seconds(kSat)));
  EXPECT_EQ(parse_rfc2822("Sat, 01 Mar 2025 09:15:02 +0000"), SystemTime(std::chrono::seconds(kSat)));
  // Outside the nanosecond clock's range, only the wide form has it.
  EXPECT_TRUE(parse_rfc3339_epoch("1600-01-01T00:00:00Z"));
  // The same text parses in the epoch form and fails in the SystemTime form, whose range is
  // narrower.
  EXPECT_FALSE(parse_rfc3339("1600-01-01T00:00:00Z"));
  // One second later, on the next line, is rejected, so this is the largest seconds value
  // make_epoch_time allows.
  EXPECT_TRUE(make_epoch_time(8'210'298'412'799, 0));  // 262143-12-31T23:59:59Z
  EXPECT_FALSE(make_epoch_time(8'210'298'412'800, 0));
}

}  // namespace
}  // namespace ravlo::telemetry
