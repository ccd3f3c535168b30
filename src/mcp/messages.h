#pragma once
// The JSON-RPC messages both sides of the protocol build: the client's requests and the
// server's responses.
#include <cstdint>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

namespace ravlo::mcp {

inline constexpr const char* kProtocolVersion = "2024-11-05";
inline constexpr std::int64_t kInitializeId = 1;
inline constexpr std::int64_t kFirstRequestId = 2;
inline constexpr int kParseError = -32700;
inline constexpr int kMethodNotFound = -32601;

nlohmann::json initialize_request();
nlohmann::json initialized_notification();
nlohmann::json tool_call_request(const std::string& tool, nlohmann::json arguments);
nlohmann::json tool_list_request(std::int64_t id, const std::optional<std::string>& cursor);

// {"id": ID, "jsonrpc": "2.0", "result": RESULT}; the id is the request's, unchanged.
nlohmann::json result_response(nlohmann::json id, nlohmann::json result);
// {"error": {"code": CODE, "message": TEXT}, "id": ID, "jsonrpc": "2.0"}.
nlohmann::json error_response(nlohmann::json id, int code, std::string message);

}  // namespace ravlo::mcp
