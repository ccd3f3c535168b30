#pragma once
// A fixed name reached from a held folder (see held_folder.h), one component at a time: every
// link on the way, the last component's too, is held and read by us (at most 40), so that what
// is judged is what is then opened, and whose each link is counts as much as whose the entry is.
#include <sys/stat.h>
#include <sys/types.h>

#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "platform/fd.h"
#include "platform/regular_file.h"
#include "platform/result.h"

namespace ravlo::platform {

struct Reached {
  Fd folder;         // the folder that holds the entry
  std::string name;  // the entry's name in it
  Fd entry;          // the entry itself (O_PATH), never a link
  struct stat st;    // as it was looked at
};

// Why a name leads to nothing: the system's text (a missing entry, a folder that cannot be
// searched), or, for a link or an entry refused for whose it is, untrusted_owner_text and the
// owner.
struct Miss {
  std::string text;
  std::optional<uid_t> owner = std::nullopt;
};

// `name` (relative; several components may be) from the folder `from`. Under Owner::trusted or
// Owner::ours, a link of anyone but a trusted owner anywhere on the way, or an entry of theirs
// at the end, is refused.
std::expected<Reached, Miss> reach(int from, std::string_view name, Owner owner);

// The regular file reached, opened with `flags` (an access mode): it must pass
// check_regular_file under owner_in of its folder.
Result<Fd> open_reached(const Reached& reached, int flags, Owner owner);

// reach, then open_reached.
Result<Fd> open_by_reach(int from, std::string_view name, int flags, Owner owner);

}  // namespace ravlo::platform
