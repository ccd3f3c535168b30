/*
 * Walks from the working folder upward looking for a file of a given name, handing each folder to
 * `judge`. `judge` records every folder it examines in the shared `UpwardWalk`, so a folder with a
 * known id is not judged twice. The walk stops at the first folder that gives any result, whether
 * an opened file, a failed check or a refusal. Otherwise it stops after the folder holding ".git",
 * or at the top.
 */
#include "config/upward_walk.h"

#include <fcntl.h>

#include <algorithm>

#include "platform/passed_over.h"
#include "platform/path.h"
#include "platform/reached_file.h"

namespace ravlo::config {
namespace {

// The rule every entry is reached and checked under: a trusted owner, with the last link followed.
constexpr platform::Rule kTrusted{platform::Owner::trusted, platform::LastLink::follow};

// A folder whose id could not be taken never counts as searched, so it is judged each time it is
// met.
bool holds(const std::vector<platform::EntryId>& ids, std::optional<platform::EntryId> id) {
  return id && std::ranges::find(ids, *id) != ids.end();
}

// The text a user writes just before a path to name the file on purpose; empty when there is no
// such road.
std::string_view option_of(Remedy remedy) {
  switch (remedy) {
    case Remedy::config_option:
      return "--config ";
    case Remedy::config_env:
      return "PIPE_CONFIG_PATH=";
    case Remedy::none:
      break;
  }
  return "";
}

}  // namespace

std::optional<FoundFile> judge(const platform::HeldFolder& folder, std::string_view name, bool here,
                               UpwardWalk& walk, Remedy remedy) {
  auto folder_id = platform::id_of(folder.fd);
  // The id is recorded before judging, so a folder met again is skipped even when this judgment
  // found nothing.
  if (holds(walk.searched, folder_id)) return std::nullopt;
  if (folder_id) walk.searched.push_back(*folder_id);
  std::string shown = here ? std::string(name) : platform::join(folder.path, name);
  // Someone else's, in a folder above that many may write to, would have its commands run as us.
  // What is refused is named by its whole path: that is how to name it on purpose.
  auto place = platform::reach({folder.fd.get(), folder.path}, name, kTrusted);
  if (!place) {
    // Any refusal other than another owner's counts as no file here, and the walk goes on upward.
    if (place.error().refusal != platform::Refusal::theirs) return std::nullopt;  // unreachable
    platform::say_passed_over(place.error(), option_of(remedy));
    return FoundFile{std::move(shown), std::unexpected(place.error())};
  }
  // Nothing at the name gives no result, so the caller keeps walking.
  if (!place->found()) return std::nullopt;
  // A file reached but failing the owner check is still returned with its reason, so it ends the
  // walk instead of letting a farther file be taken.
  if (auto checked = platform::check_file(*place, kTrusted.owner, false); !checked)
    return FoundFile{std::move(shown), std::unexpected(checked.error())};
  return FoundFile{std::move(shown), platform::open_found(*place, O_RDONLY)};
}

std::optional<FoundFile> judge_here(std::string_view name, Remedy remedy) {
  auto folder = platform::working_folder();
  if (!folder) return std::nullopt;
  UpwardWalk walk;
  return judge(*folder, name, true, walk, remedy);
}

UpwardWalk walk_upward(std::string_view name, Remedy remedy) {
  UpwardWalk walk;
  auto folder = platform::working_folder();
  if (!folder || folder->path.empty()) return walk;  // no working folder, no search
  // `here` is true only on the first pass, for the working folder itself.
  for (bool here = true; folder; here = false, folder = platform::folder_above(*folder)) {
    if (auto found = judge(*folder, name, here, walk, remedy)) {
      walk.found = std::move(*found);
      return walk;
    }
    // Checked after judging, so the folder holding ".git" is itself searched before the walk
    // stops.
    auto git = platform::reach({folder->fd.get()}, ".git", platform::kAsGiven);
    if (git && git->found()) break;
  }
  return walk;
}

}  // namespace ravlo::config
