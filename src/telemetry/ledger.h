#pragma once
// Where the ledger lives, whether recording is switched off, and appending one event.
#include <cstdint>
#include <optional>
#include <string>

namespace ravlo::telemetry {

inline constexpr const char* kLedgerFileName = ".pipe_telemetry.jsonl";

// MRV_TELEMETRY_FILE, PIPE_TELEMETRY_FILE, the nearest folder upward holding a project marker,
// else the working directory. Always some path, possibly relative.
std::string resolve_telemetry_ledger_path();

// MRV_/PIPE_TELEMETRY_DISABLED equal to "true" (any case), or a `.gemini/settings.json` in the
// working directory or above whose QUILL_TELEMETRY_OPTED_IN is the string "false" (any case).
bool is_telemetry_disabled();

// Builds one "tool_call" event and appends it to the ledger. Best effort: never fails outward.
void record_tool_call_event(const std::string& session_id, const std::string& start_time,
                            const std::string& tool_label, std::uint64_t original_chars,
                            std::uint64_t final_chars, double latency_ms, bool cache_hit,
                            const std::string& platform, const std::optional<std::string>& agent,
                            const std::string& pipe_name, const std::string& tier);

}  // namespace ravlo::telemetry
