#pragma once
// The server process's identifier: the session of every telemetry event it records, so that
// all runs of one server process form one session.
#include <cstdint>
#include <string>

namespace ravlo::server {

// Nanoseconds since the Unix epoch as lowercase hexadecimal, at least 16 digits, then the
// process identifier as lowercase hexadecimal, at least 8 digits.
std::string format_instance_id(std::uint64_t epoch_nanos, std::uint32_t pid);

// Makes the identifier from the clock and the process.
std::string init_instance_id();

// Made on first use, by whichever thread gets there first; never changes afterwards.
const std::string& instance_id();

}  // namespace ravlo::server
