/*
 * Formats instants of the system clock as UTC texts. Each formatter first breaks the instant into
 * calendar fields with `civil`, then prints them zero-padded. `unix_seconds` works on the tick
 * count directly.
 */
#include "util/time_text.h"

#include <fmt/format.h>

namespace ravlo::util {
namespace {

struct Civil {
  int year;
  unsigned month, day, hour, minute, second;
  std::int64_t nanos;
};

Civil civil(SystemTime t) {
  using namespace std::chrono;
  // Uses floor rather than a cast, so an instant before the epoch still falls on the day that
  // contains it, and the time of day stays non-negative.
  const auto day = floor<days>(t);
  const year_month_day date(day);
  const hh_mm_ss<nanoseconds> time(t - day);
  return {static_cast<int>(date.year()), static_cast<unsigned>(date.month()),
          static_cast<unsigned>(date.day()), static_cast<unsigned>(time.hours().count()),
          static_cast<unsigned>(time.minutes().count()),
          static_cast<unsigned>(time.seconds().count()), time.subseconds().count()};
}

}  // namespace

std::string rfc3339(SystemTime t) {
  Civil c = civil(t);
  std::string out = fmt::format("{:04}-{:02}-{:02}T{:02}:{:02}:{:02}", c.year, c.month, c.day,
                                c.hour, c.minute, c.second);
  if (c.nanos != 0) {
    // Picks the shortest of millisecond, microsecond or nanosecond precision that loses nothing:
    // 512000000 ns gives .512, and 512300000 ns gives .512300.
    if (c.nanos % 1'000'000 == 0) out += fmt::format(".{:03}", c.nanos / 1'000'000);
    else if (c.nanos % 1'000 == 0) out += fmt::format(".{:06}", c.nanos / 1'000);
    else out += fmt::format(".{:09}", c.nanos);
  }
  return out + "+00:00";
}

std::string file_stamp(SystemTime t) {
  Civil c = civil(t);
  return fmt::format("{:04}{:02}{:02}T{:02}{:02}{:02}Z", c.year, c.month, c.day, c.hour,
                     c.minute, c.second);
}

std::string iso_date(SystemTime t) {
  Civil c = civil(t);
  return fmt::format("{:04}-{:02}-{:02}", c.year, c.month, c.day);
}

std::int64_t unix_seconds(SystemTime t) {
  // Rounds toward earlier times, so half a second before the epoch gives -1, not 0.
  return std::chrono::floor<std::chrono::seconds>(t).time_since_epoch().count();
}

}  // namespace ravlo::util
