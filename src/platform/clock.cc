/*
 * Reads both clocks, and does deadline and elapsed-time arithmetic on the monotonic one without
 * overflowing.
 */
#include "platform/clock.h"

#include <limits>

namespace ravlo::platform {

SystemTime now_utc() {
  return std::chrono::time_point_cast<std::chrono::nanoseconds>(std::chrono::system_clock::now());
}

Instant now_instant() { return std::chrono::steady_clock::now(); }

Deadline deadline_after_ms(Instant start, std::uint64_t ms) {
  using Rep = Instant::duration::rep;
  constexpr auto kPerMs = std::chrono::duration_cast<Instant::duration>(std::chrono::milliseconds(1)).count();
  const Rep room = std::numeric_limits<Rep>::max() - start.time_since_epoch().count();
  // `room` is the ticks left before the clock's maximum; dividing it by the ticks per millisecond
  // avoids forming the overflowing product. With nanosecond ticks, any `ms` above room / 1'000'000
  // gives none.
  if (ms > static_cast<std::uint64_t>(room / kPerMs)) return std::nullopt;
  return start + Instant::duration(static_cast<Rep>(ms) * kPerMs);
}

double elapsed_ms(Instant since, Instant until) {
  auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(until - since).count();
  // Split so that each part converts to double exactly, where a large nanosecond count would lose
  // digits in one conversion.
  double secs = static_cast<double>(ns / 1'000'000'000);
  double nanos = static_cast<double>(ns % 1'000'000'000);
  return (secs + nanos / 1e9) * 1000.0;
}

}  // namespace ravlo::platform
