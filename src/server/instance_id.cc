/*
 * Builds the process identifier from the UTC clock and the process id as fixed-width hex, and
 * caches it in a function-local static.
 */
#include "server/instance_id.h"

#include <fmt/format.h>

#include <chrono>

#include "platform/clock.h"
#include "platform/env.h"

namespace ravlo::server {

std::string format_instance_id(std::uint64_t epoch_nanos, std::uint32_t pid) {
  return fmt::format("{:016x}{:08x}", epoch_nanos, pid);
}

std::string init_instance_id() {
  const auto nanos = platform::now_utc().time_since_epoch().count();  // 0 before the epoch
  // For example, nanos 255 and pid 10 give "00000000000000ff" followed by "0000000a".
  return format_instance_id(nanos > 0 ? static_cast<std::uint64_t>(nanos) : 0,
                            platform::process_id());
}

const std::string& instance_id() {
  static const std::string id = init_instance_id();
  return id;
}

}  // namespace ravlo::server
