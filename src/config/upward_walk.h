#pragma once
// The search for a configuration file by name from the working folder upward; the folder
// holding ".git" is the last one searched. A file of an untrusted owner (see
// platform/trusted_owner.h) is passed over, and named once on standard error with how to use
// it on purpose. What the walk passed over stays passed over for the steps after it.
#include <sys/types.h>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace ravlo::config {

// An entry by what it is, whatever path leads to it.
struct EntryId {
  dev_t device;
  ino_t inode;
  bool operator==(const EntryId&) const = default;
};

struct UpwardWalk {
  // The file taken: one in the working folder named as given (relative, as the user would
  // type it), one above by its joined path.
  std::optional<std::string> found;
  std::vector<EntryId> searched;     // the folders whose entry at the name was judged
  std::vector<EntryId> passed_over;  // the files refused for their owner

  // Whether `path` in `folder` is one the walk has already judged and not taken: the folder
  // was searched, or the file (links followed) is one passed over.
  bool left_out(const std::string& folder, const std::string& path) const;
};

UpwardWalk walk_upward(std::string_view name);

}  // namespace ravlo::config
