#pragma once
// The system clock and the monotonic one.
#include <chrono>
#include <cstdint>
#include <optional>

#include "util/time_text.h"

namespace ravlo::platform {

using util::SystemTime;
using Instant = std::chrono::steady_clock::time_point;
// A point on the monotonic clock, or none for "never".
using Deadline = std::optional<Instant>;

SystemTime now_utc();
Instant now_instant();

// `start` plus `ms` milliseconds; none when the sum would leave the clock's range.
Deadline deadline_after_ms(Instant start, std::uint64_t ms);

// Milliseconds between two instants as a float: (whole seconds + nanoseconds / 1e9) * 1000.
double elapsed_ms(Instant since, Instant until);

}  // namespace ravlo::platform
