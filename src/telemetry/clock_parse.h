#pragma once
// Parsers for the time texts found in ledgers; each gives the instant or nothing.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "platform/clock.h"

namespace ravlo::telemetry {

// "%a %b %d %H:%M:%S %Y" (UTC), RFC 3339 and RFC 2822.
std::optional<platform::SystemTime> parse_asctime(const std::string& text);
std::optional<platform::SystemTime> parse_rfc3339(const std::string& text);
std::optional<platform::SystemTime> parse_rfc2822(const std::string& text);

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

}  // namespace ravlo::telemetry
