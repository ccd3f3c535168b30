#include "platform/clock.h"

#include <fmt/format.h>

#include <limits>

namespace ravlo::platform {
namespace {

struct Civil {
  std::int64_t year;
  unsigned month, day, hour, minute, second;
  std::uint32_t nanos;
};

// Days since 1970-01-01 to a proleptic Gregorian date (H. Hinnant's algorithm).
void civil_from_days(std::int64_t z, std::int64_t* y, unsigned* m, unsigned* d) {
  z += 719468;
  const std::int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const auto doe = static_cast<unsigned>(z - era * 146097);
  const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const unsigned mp = (5 * doy + 2) / 153;
  *d = doy - (153 * mp + 2) / 5 + 1;
  *m = mp < 10 ? mp + 3 : mp - 9;
  *y = static_cast<std::int64_t>(yoe) + era * 400 + (*m <= 2);
}

Civil civil(SystemTime t) {
  using namespace std::chrono;
  auto ns = t.time_since_epoch().count();
  std::int64_t secs = ns / 1'000'000'000, rem = ns % 1'000'000'000;
  if (rem < 0) rem += 1'000'000'000, --secs;
  std::int64_t days = secs / 86400, sod = secs % 86400;
  if (sod < 0) sod += 86400, --days;
  Civil c{};
  civil_from_days(days, &c.year, &c.month, &c.day);
  c.hour = static_cast<unsigned>(sod / 3600);
  c.minute = static_cast<unsigned>(sod / 60 % 60);
  c.second = static_cast<unsigned>(sod % 60);
  c.nanos = static_cast<std::uint32_t>(rem);
  return c;
}

}  // namespace

SystemTime now_utc() {
  return std::chrono::time_point_cast<std::chrono::nanoseconds>(std::chrono::system_clock::now());
}

Instant now_instant() { return std::chrono::steady_clock::now(); }

Deadline deadline_after_ms(Instant start, std::uint64_t ms) {
  using Rep = Instant::duration::rep;
  constexpr auto kPerMs = std::chrono::duration_cast<Instant::duration>(std::chrono::milliseconds(1)).count();
  const Rep room = std::numeric_limits<Rep>::max() - start.time_since_epoch().count();
  if (ms > static_cast<std::uint64_t>(room / kPerMs)) return std::nullopt;
  return start + Instant::duration(static_cast<Rep>(ms) * kPerMs);
}

double elapsed_ms(Instant since, Instant until) {
  auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(until - since).count();
  double secs = static_cast<double>(ns / 1'000'000'000);
  double nanos = static_cast<double>(ns % 1'000'000'000);
  return (secs + nanos / 1e9) * 1000.0;
}

std::string rfc3339(SystemTime t) {
  Civil c = civil(t);
  std::string out = fmt::format("{:04}-{:02}-{:02}T{:02}:{:02}:{:02}", c.year, c.month, c.day,
                                c.hour, c.minute, c.second);
  if (c.nanos != 0) {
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
  auto ns = t.time_since_epoch().count();
  return ns >= 0 ? ns / 1'000'000'000 : -((-ns + 999'999'999) / 1'000'000'000);
}

}  // namespace ravlo::platform
