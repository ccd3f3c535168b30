#pragma once
// The search for a configuration file by name from the working folder upward, through folders
// held as it goes (see platform/held_folder.h); the folder holding ".git" is the last one
// searched. A file of an untrusted owner, or one reached through a link of one (see
// platform/reach.h), is passed over, named once on standard error with how to use it on
// purpose, and ends the search: the nearest file is the one meant, never a farther one.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/fd.h"
#include "platform/held_folder.h"
#include "platform/reach.h"

namespace ravlo::config {

// A configuration file come by through a fixed name: how messages name it (in the working
// folder as given, relative as the user would type it; above by its joined path), and the file,
// opened once judged, or why it could not be.
struct FoundFile {
  std::string path;
  platform::Reaching<platform::Fd> file;
};

// How the user names a configuration on purpose on the road at hand: with --config, with
// PIPE_CONFIG_PATH (the server), or not at all.
enum class Remedy { config_option, config_env, none };

struct UpwardWalk {
  std::optional<FoundFile> found;           // the file taken, or the one passed over
  std::vector<platform::EntryId> searched;  // the folders whose entry at the name was judged
};

UpwardWalk walk_upward(std::string_view name, Remedy remedy);

// `name` in `folder`, judged as the walk judges what it meets: a file of a trusted owner,
// reached through their links only, is found and opened; another's is passed over, named by the
// whole path of the entry refused (the link, at whatever hop), and found with that refusal;
// nothing there, nothing. `here`: the folder is the working folder, whose names are shown as
// given. A folder the walk has judged already is not judged again.
std::optional<FoundFile> judge(const platform::HeldFolder& folder, std::string_view name, bool here,
                               UpwardWalk& walk, Remedy remedy);

// `name` in the working folder alone, judged so.
std::optional<FoundFile> judge_here(std::string_view name, Remedy remedy);

}  // namespace ravlo::config
