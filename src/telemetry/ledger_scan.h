#pragma once
// Reading the ledger in one streaming pass: fixed-size chunks, lines joined across chunks,
// UTF-8 checked line by line.
#include <cstddef>
#include <functional>
#include <string>

#include "telemetry/event.h"
#include "telemetry/ledger.h"

namespace ravlo::telemetry {

inline constexpr std::size_t kLedgerChunkBytes = std::size_t{1} << 20;

// Calls `on_event` with every line of the ledger that reads as an event, in file order (a CR
// before the LF dropped; blank lines and lines that do not read, those that are not UTF-8 among
// them, skipped). False when there is no regular file to read there, or reading it fails: the
// caller then discards whatever it was given. Memory stays at one chunk unless a single line is
// longer.
bool scan_ledger(const LedgerLocation& ledger, std::size_t chunk_bytes,
                 const std::function<void(TelemetryEvent&&)>& on_event);

}  // namespace ravlo::telemetry
