/*
 * Builds the JSON-RPC 2.0 objects the MCP client sends and frames them one per line.
 */
#include "orchestrator/mcp_messages.h"

#include "json/writer.h"

namespace ravlo::orchestrator {
namespace {

using Json = nlohmann::json;

// Every request carries its id, "2.0", the method and its params.
Json request(std::int64_t id, const char* method, Json params) {
  return {{"id", id}, {"jsonrpc", "2.0"}, {"method", method}, {"params", std::move(params)}};
}

}  // namespace

Json initialize_request() {
  return request(kInitializeId, "initialize",
                 {{"capabilities", Json::object()},
                  {"clientInfo", {{"name", "ravlo-core"}, {"version", "0.1.0"}}},
                  {"protocolVersion", "2024-11-05"}});
}

// It has no id, so no reply is expected.
Json initialized_notification() {
  return {{"jsonrpc", "2.0"}, {"method", "notifications/initialized"}};
}

Json tool_call_request(const std::string& tool, Json arguments) {
  // Every tool call uses kFirstRequestId (2).
  return request(kFirstRequestId, "tools/call",
                 {{"arguments", std::move(arguments)}, {"name", tool}});
}

Json tool_list_request(std::int64_t id, const std::optional<std::string>& cursor) {
  Json params = Json::object();
  // Without a cursor the params stay an empty object.
  if (cursor) params["cursor"] = *cursor;
  return request(id, "tools/list", std::move(params));
}

// Serialized compactly and followed by one line feed, so a message is a single line.
std::string frame_message(const Json& message) { return json::dump_compact(message) + "\n"; }

}  // namespace ravlo::orchestrator
