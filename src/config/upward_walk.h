#pragma once
// The search for a configuration file by name from the working folder upward, through folders
// held as it goes (see platform/held_folder.h); the folder holding ".git" is the last one
// searched. A file of an untrusted owner, or one reached through a link of one (see
// platform/reach.h), is passed over, and named once on standard error with how to use it on
// purpose. What the walk passed over stays passed over for the steps after it.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/fd.h"
#include "platform/held_folder.h"
#include "platform/result.h"

namespace ravlo::config {

// A configuration file come by through a fixed name: how messages name it, and the file,
// opened once judged, or why it could not be.
struct FoundFile {
  std::string path;
  Result<platform::Fd> file;
};

struct UpwardWalk {
  // The file taken: one in the working folder named as given (relative, as the user would
  // type it), one above by its joined path.
  std::optional<FoundFile> found;
  std::vector<platform::EntryId> searched;     // the folders whose entry at the name was judged
  std::vector<platform::EntryId> passed_over;  // the files refused for their owner
};

UpwardWalk walk_upward(std::string_view name);

// `name` in `folder` (named `shown` in messages), judged as the walk judges what it meets: a
// file of a trusted owner, reached through their links only, is found and opened; another's is
// passed over, named and noted in `walk`; nothing there, nothing. A folder or a file the walk
// has judged already is not judged again.
std::optional<FoundFile> judge(const platform::HeldFolder& folder, std::string_view name,
                               std::string shown, UpwardWalk& walk);

}  // namespace ravlo::config
