#include "config/upward_walk.h"

#include <sys/stat.h>

#include <algorithm>
#include <mutex>
#include <set>

#include <fmt/format.h>

#include "platform/fs.h"
#include "platform/path.h"
#include "platform/trusted_owner.h"

namespace ravlo::config {
namespace {

std::optional<EntryId> entry_id(const std::string& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return std::nullopt;
  return EntryId{st.st_dev, st.st_ino};
}

bool holds(const std::vector<EntryId>& ids, const std::string& path) {
  auto id = entry_id(path);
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
             path, owner, path);
}

}  // namespace

bool UpwardWalk::left_out(const std::string& folder, const std::string& path) const {
  return holds(searched, folder) || holds(passed_over, path);
}

UpwardWalk walk_upward(std::string_view name) {
  UpwardWalk walk;
  std::optional<std::string> folder = platform::current_dir();
  for (bool here = true; folder; here = false, folder = platform::parent(*folder)) {
    if (auto id = entry_id(*folder)) walk.searched.push_back(*id);
    const std::string joined = platform::join(*folder, name);
    const std::string at = here ? std::string(name) : joined;
    if (platform::exists(at)) {
      // Someone else's, in a folder above that many may write to, would have its commands
      // run as us.
      auto owner = platform::untrusted_owner(at);
      if (!owner) {
        walk.found = at;
        return walk;
      }
      name_passed_over(joined, *owner);
      if (auto id = entry_id(at)) walk.passed_over.push_back(*id);
    }
    if (platform::exists(platform::join(*folder, ".git"))) break;
  }
  return walk;
}

}  // namespace ravlo::config
