#pragma once
// Where the ledger lives, whether recording is switched off, and appending one event.
#include <cstdint>
#include <optional>
#include <string>

#include "platform/fd.h"
#include "platform/reach.h"

namespace ravlo::telemetry {

inline constexpr const char* kLedgerFileName = ".pipe_telemetry.jsonl";

// Where the ledger is, and by which rule it is reached: a path the user named is opened as
// given (a link there leads to it); the default name inside a project is the project's own
// entry, of a trusted owner, in the folder the search chose, held since, and never a link.
struct LedgerLocation {
  bool named = false;
  platform::Fd folder = {};  // holding the default name; none for a path as given
  std::string path = {};     // how it is named: as given, or the folder's path joined with the name

  platform::From from() const;
  std::string_view name() const;
  platform::Rule rule() const;
};

// MRV_TELEMETRY_FILE, PIPE_TELEMETRY_FILE, the nearest folder upward holding a project marker
// of a trusted owner, else the working directory. Always some path, possibly relative.
LedgerLocation locate_telemetry_ledger();

// The ledger opened with `flags` (made first with O_CREAT). Another user's ledger at the default
// name, or one that would be made in another user's folder, is passed over, and said so once on
// standard error with MRV_TELEMETRY_FILE, the way to use it on purpose.
platform::Reaching<platform::Fd> open_ledger(const LedgerLocation& ledger, int flags);

// MRV_/PIPE_TELEMETRY_DISABLED equal to "true" (any case), or a `.gemini/settings.json` in the
// working directory or above whose QUILL_TELEMETRY_OPTED_IN is the string "false" (any case).
// Only a file of a trusted owner counts, and only through a link of one (see trusted_owner.h).
bool is_telemetry_disabled();

// What one caller says of one pipe run: who ran it, and its figures.
struct ToolCall {
  std::string session_id = {};
  std::string start_time = {};  // RFC 3339
  std::string tool_label = {};
  std::uint64_t original_chars = 0;
  std::uint64_t final_chars = 0;
  double latency_ms = 0.0;
  bool cache_hit = false;
  std::string platform = {};
  std::optional<std::string> agent = {};  // "Main" when none
  std::string pipe_name = {};
  std::string tier = "tier";
};

// Builds one "tool_call" event and appends it to the ledger. Never fails outward: a ledger that
// cannot be written is named on standard error with the reason, in one line.
void record_tool_call_event(const ToolCall& call);

}  // namespace ravlo::telemetry
