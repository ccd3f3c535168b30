#pragma once
// Ledger lines and banners with their clock-dependent parts masked, so that tests can compare
// the whole text. A part that does not have the expected shape is left as it is.
#include <cstdint>
#include <string>

namespace ravlo::test {

// "start_time":"<RFC 3339 UTC>" becomes "start_time":"T" and "latency_ms":<number> becomes
// "latency_ms":0.
std::string mask_ledger_times(const std::string& text);

// "⚡ Latency: 12.3ms" becomes "⚡ Latency: Nms".
std::string mask_banner_latency(const std::string& text);

// One masked ledger line (with its line feed) of the event that this system writes.
struct LedgerEvent {
  std::string session, tool_name;
  std::uint64_t original_chars = 0, final_chars = 0;
  std::string platform, pipe_name;
};
std::string masked_ledger_line(const LedgerEvent& event);

// The `stats` balance sheet with its five figures as texts; `net` is "Saved:** N" or "Added:** N".
std::string balance_sheet(const std::string& added, const std::string& saved, const std::string& net,
                          const std::string& events, const std::string& latency);
// The same figures as the server's `get_pipe_stats` tool writes them.
std::string tool_balance_sheet(const std::string& added, const std::string& saved,
                               const std::string& net, const std::string& events,
                               const std::string& latency);

}  // namespace ravlo::test
