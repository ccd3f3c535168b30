/*
 * Frames a message as one compact JSON line ended by a line feed.
 */
#include "mcp/framing.h"

#include "json/writer.h"

namespace ravlo::mcp {

std::string frame_message(const nlohmann::json& message) {
  return json::dump_compact(message) + "\n";
}

}  // namespace ravlo::mcp
