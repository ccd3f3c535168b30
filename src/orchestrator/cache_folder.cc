#include "orchestrator/cache_folder.h"

namespace ravlo::orchestrator {

std::shared_ptr<const platform::Fd> hold_cache_folder(platform::Missing missing) {
  auto folder = platform::hold_own_folder(".pipe_cache", missing);
  if (!folder) return nullptr;
  return std::make_shared<const platform::Fd>(std::move(*folder));
}

}  // namespace ravlo::orchestrator
