/*
 * Reaches .pipe_cache through hold_own_folder, either on each call (hold_cache_folder) or
 * remembered for the run in CacheFolder.
 */
#include "orchestrator/cache_folder.h"

#include <cerrno>

namespace ravlo::orchestrator {
namespace {

platform::Reaching<HeldCache> reach_cache(platform::Missing missing) {
  auto folder = platform::hold_own_folder({}, kCacheFolderName, missing);
  if (!folder) return std::unexpected(folder.error());
  return std::make_shared<const platform::HeldFolder>(
      platform::HeldFolder{std::move(*folder), kCacheFolderName});
}

}  // namespace

HeldCache hold_cache_folder(platform::Missing missing) {
  // Any refusal becomes a null pointer.
  return reach_cache(missing).value_or(nullptr);
}

platform::Reaching<HeldCache> CacheFolder::get(platform::Missing missing) {
  if (known_) return *known_;
  auto cache = reach_cache(missing);
  // ENOENT is not remembered, so a later call with Missing::make can still create the folder; a
  // success or any other refusal stays for the rest of the run.
  if (cache || cache.error().errnum != ENOENT) known_ = cache;  // a missing one may be made later
  return cache;
}

}  // namespace ravlo::orchestrator
