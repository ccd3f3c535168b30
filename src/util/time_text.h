#pragma once
// UTC time texts of instants of the system clock.
#include <chrono>
#include <cstdint>
#include <string>

namespace ravlo::util {

using SystemTime = std::chrono::sys_time<std::chrono::nanoseconds>;

// "2025-03-01T09:15:02.512+00:00": the fraction only when not zero, with 3, 6 or 9 digits.
std::string rfc3339(SystemTime t);
std::string file_stamp(SystemTime t);  // %Y%m%dT%H%M%SZ
std::string iso_date(SystemTime t);    // %Y-%m-%d

// Whole seconds since the Unix epoch, rounded down.
std::int64_t unix_seconds(SystemTime t);

}  // namespace ravlo::util
