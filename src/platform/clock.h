#pragma once
// UTC time texts and the monotonic clock.
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace ravlo::platform {

using SystemTime = std::chrono::time_point<std::chrono::system_clock, std::chrono::nanoseconds>;
using Instant = std::chrono::steady_clock::time_point;
// A point on the monotonic clock, or none for "never".
using Deadline = std::optional<Instant>;

SystemTime now_utc();
Instant now_instant();

// `start` plus `ms` milliseconds; none when the sum would leave the clock's range.
Deadline deadline_after_ms(Instant start, std::uint64_t ms);

// Milliseconds between two instants as a float: (whole seconds + nanoseconds / 1e9) * 1000.
double elapsed_ms(Instant since, Instant until);

// "2025-03-01T09:15:02.512+00:00": the fraction only when not zero, with 3, 6 or 9 digits.
std::string rfc3339(SystemTime t);
std::string file_stamp(SystemTime t);  // %Y%m%dT%H%M%SZ
std::string iso_date(SystemTime t);    // %Y-%m-%d

// Whole seconds since the Unix epoch, rounded down.
std::int64_t unix_seconds(SystemTime t);

// Parsers for ledger time texts; each gives the instant or nothing.
std::optional<SystemTime> parse_asctime(const std::string& text);  // "%a %b %d %H:%M:%S %Y", UTC
std::optional<SystemTime> parse_rfc3339(const std::string& text);
std::optional<SystemTime> parse_rfc2822(const std::string& text);

// An instant over a wider range than SystemTime (years -262144 to 262143): whole seconds since
// the Unix epoch and the nanoseconds past them. The parsers above are these, narrowed.
struct EpochTime {
  std::int64_t seconds = 0;
  std::uint32_t nanos = 0;
};
std::optional<EpochTime> parse_asctime_epoch(std::string_view text);
std::optional<EpochTime> parse_rfc3339_epoch(std::string_view text);
std::optional<EpochTime> parse_rfc2822_epoch(std::string_view text);
// The instant, or nothing when it lies outside that range.
std::optional<EpochTime> make_epoch_time(std::int64_t seconds, std::uint32_t nanos);

}  // namespace ravlo::platform
