#pragma once
// ".pipe_cache" of the working folder, where the echo files and the generated manifests live.
// It is held once checked (see platform/reach.h): another user's, or a link of theirs,
// is a folder that cannot be used, and none is made in a working folder of another user.
#include <memory>
#include <optional>

#include "platform/held_folder.h"
#include "platform/reach.h"

namespace ravlo::orchestrator {

inline constexpr const char* kCacheFolderName = ".pipe_cache";

// Shared, for the threads that write into it later; none when it cannot be used.
using HeldCache = std::shared_ptr<const platform::HeldFolder>;

HeldCache hold_cache_folder(platform::Missing missing);

// Where a file of the cache is reached from.
inline platform::From from_cache(const platform::HeldFolder& cache) {
  return {cache.fd.get(), cache.path};
}

// The cache folder of one run: held at the first use that finds it (or makes it), and not
// reached again for the rest of the run; nor is one refused.
class CacheFolder {
 public:
  // The folder, or why it cannot be used.
  platform::Reaching<HeldCache> get(platform::Missing missing);

 private:
  std::optional<platform::Reaching<HeldCache>> known_;
};

}  // namespace ravlo::orchestrator
