#pragma once
// File-system entries held by a descriptor, reached by a path whose last component is taken as
// it is (a link there is not followed). What the descriptor holds is then what gets checked and
// read, whatever the path comes to name meanwhile.
#include <cstdint>
#include <string>

#include "platform/fd.h"
#include "platform/reach.h"
#include "util/result.h"

namespace ravlo::platform {

enum class EntryKind { regular, directory, other };

struct OpenedEntry {
  Place place;  // its entry held only (O_PATH): nothing is opened for reading or writing
  EntryKind kind;
  std::uint64_t size;
  std::string real_path;  // where the kernel finds the entry now: links resolved
};

// Holds the entry at `path`. Neither read permission nor a writer of a named pipe is waited
// for, and no device is opened. A link at the last component fails as the system fails a link
// it must not follow.
Result<OpenedEntry> open_entry(const std::string& path);

// A descriptor of the same entry to read from (where /proc is mounted, not found by name
// again; where it is not, the name opened again and taken only when it is that entry); a named
// pipe does not wait for a writer and a terminal does not become the controlling one.
Result<Fd> open_for_reading(const OpenedEntry& entry);

}  // namespace ravlo::platform
