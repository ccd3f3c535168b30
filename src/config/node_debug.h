#pragma once
// The one-line diagnostic text of a whole node, shown by tool discovery in place of a command:
//   Node { cmd: None, args: Array [], ..., node_type: "binary", ..., timeout: None }
#include <string>

#include "config/records.h"

namespace ravlo::config {

std::string debug_text(const Node& node);
std::string debug_text(const TeeConfig& tee);

}  // namespace ravlo::config
