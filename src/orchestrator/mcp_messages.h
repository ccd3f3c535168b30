#pragma once
// The JSON-RPC messages the MCP client sends.
#include <cstdint>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

namespace ravlo::orchestrator {

inline constexpr std::int64_t kInitializeId = 1;
inline constexpr std::int64_t kFirstRequestId = 2;

nlohmann::json initialize_request();
nlohmann::json initialized_notification();
nlohmann::json tool_call_request(const std::string& tool, nlohmann::json arguments);
nlohmann::json tool_list_request(std::int64_t id, const std::optional<std::string>& cursor);

// One message on the wire: compact, keys sorted, one line feed.
std::string frame_message(const nlohmann::json& message);

}  // namespace ravlo::orchestrator
