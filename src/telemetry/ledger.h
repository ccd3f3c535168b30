#pragma once
// Where the ledger lives, whether recording is switched off, and appending one event.
#include <cstdint>
#include <optional>
#include <string>

#include "platform/fd.h"
#include "platform/regular_file.h"

namespace ravlo::telemetry {

inline constexpr const char* kLedgerFileName = ".pipe_telemetry.jsonl";

// Where the ledger is, and whether a link there leads to it: only a path the user named does,
// opened as given; the default name inside a project is the project's own entry, in the folder
// the search chose, held since.
struct LedgerLocation {
  platform::Fd folder;  // the folder holding the default name; none for a path as given
  std::string path;     // how it is named
  platform::LastLink last_link;

  platform::PathAt at() const {
    return folder ? platform::PathAt(folder, kLedgerFileName) : platform::PathAt(path);
  }
};

// MRV_TELEMETRY_FILE, PIPE_TELEMETRY_FILE, the nearest folder upward holding a project marker
// of a trusted owner, else the working directory. Always some path, possibly relative.
LedgerLocation locate_telemetry_ledger();
std::string resolve_telemetry_ledger_path();  // the path of locate_telemetry_ledger()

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

// Builds one "tool_call" event and appends it to the ledger. Best effort: never fails outward.
void record_tool_call_event(const ToolCall& call);

}  // namespace ravlo::telemetry
