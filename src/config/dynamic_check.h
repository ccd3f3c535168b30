#pragma once
// The check an ad-hoc node list passes before it runs: well-formed nodes, bare program names,
// and shell utilities only on request and only in front of the distiller.
#include <vector>

#include "config/records.h"
#include "util/result.h"

namespace ravlo::config {

// Success, or the message of the first node that fails.
Result<void> validate_dynamic_nodes(const std::vector<config::Node>& nodes, bool allow_shell);

}  // namespace ravlo::config
