#include "config/upward_walk.h"

#include <fcntl.h>
#include <fmt/format.h>

#include <algorithm>
#include <mutex>
#include <set>

#include "platform/path.h"
#include "platform/reach.h"
#include "platform/shown_path.h"

namespace ravlo::config {
namespace {

bool holds(const std::vector<platform::EntryId>& ids, std::optional<platform::EntryId> id) {
  return id && std::ranges::find(ids, *id) != ids.end();
}

// Once a process for each file: a server loads its configuration on every call.
void name_passed_over(const std::string& path, uid_t owner) {
  static std::mutex mutex;
  static std::set<std::string> named;
  std::lock_guard lock(mutex);
  if (!named.insert(path).second) return;
  fmt::print(stderr,
             "ravlo: passing over {}: it is owned by another user (uid {}); to use it, name it "
             "with --config {}\n",
             platform::shown_path(path), owner, platform::shell_word(path));
}

}  // namespace

std::optional<FoundFile> judge(const platform::HeldFolder& folder, std::string_view name,
                               std::string shown, UpwardWalk& walk) {
  auto folder_id = platform::id_of(folder.fd);
  if (holds(walk.searched, folder_id)) return std::nullopt;
  if (folder_id) walk.searched.push_back(*folder_id);
  // Someone else's, in a folder above that many may write to, would have its commands run as us.
  auto reached = platform::reach(folder.fd.get(), name, platform::Owner::trusted);
  if (reached) {
    if (holds(walk.passed_over, platform::id_of(reached->st))) return std::nullopt;
    return FoundFile{std::move(shown),
                     platform::open_reached(*reached, O_RDONLY, platform::Owner::trusted)};
  }
  auto owner = reached.error().owner;
  if (!owner) return std::nullopt;  // nothing there, or nothing that can be reached
  // What it leads to, to be named once and passed over by every later step.
  auto there = platform::reach(folder.fd.get(), name, platform::Owner::anyone);
  if (!there || holds(walk.passed_over, platform::id_of(there->st))) return std::nullopt;
  // Named by its whole path: that is how to name it on purpose.
  name_passed_over(platform::join(folder.path, name), *owner);
  walk.passed_over.push_back(platform::id_of(there->st));
  return std::nullopt;
}

UpwardWalk walk_upward(std::string_view name) {
  UpwardWalk walk;
  auto folder = platform::working_folder();
  if (!folder || folder->path.empty()) return walk;  // no working folder, no search
  for (bool here = true; folder; here = false, folder = platform::folder_above(*folder)) {
    std::string shown = here ? std::string(name) : platform::join(folder->path, name);
    if (auto found = judge(*folder, name, std::move(shown), walk)) {
      walk.found = std::move(*found);
      return walk;
    }
    if (platform::reach(folder->fd.get(), ".git", platform::Owner::anyone)) break;
  }
  return walk;
}

}  // namespace ravlo::config
