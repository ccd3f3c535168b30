/*
 * Looks up a pipe by name with a linear scan; the first match wins.
 */
#include "config/records.h"

namespace ravlo::config {

const Pipe* find_pipe(const Config& config, std::string_view name) {
  for (const Pipe& pipe : config.pipes)
    if (pipe.name == name) return &pipe;
  return nullptr;
}

}  // namespace ravlo::config
