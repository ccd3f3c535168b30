#pragma once
// One ledger record and its JSON line in both directions.
#include <cstdint>
#include <string>
#include <string_view>

#include "util/result.h"

namespace ravlo::telemetry {

// The fields in ledger order: the key order of every written line and the element order of
// the array form.
struct TelemetryEvent {
  std::string type{};
  std::string session_id{};
  std::string start_time{};
  std::string tool_name{};
  std::uint64_t original_chars = 0;
  std::uint64_t final_chars = 0;
  std::uint64_t original_tokens = 0;
  std::uint64_t final_tokens = 0;
  double latency_ms = 0.0;
  bool cache_hit = false;
  std::string platform{};
  std::string agent{};
  std::string pipe_name{};
  std::string tier{};
  std::string reason{};
  std::string timestamp{};
};

// Compact JSON, keys in field order, without the line feed.
Result<std::string> serialize_telemetry_event(const TelemetryEvent& event);

// One ledger line: an object (unknown keys skipped, `type` required, others defaulted) or an
// array of at most sixteen values in field order. Types are strict.
Result<TelemetryEvent> deserialize_telemetry_event(std::string_view line);

}  // namespace ravlo::telemetry
