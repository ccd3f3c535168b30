/*
 * Builds the JSON-RPC 2.0 objects of the MCP exchange: the client's initialize request and
 * initialized notification, the tools/call and tools/list requests, and the result and error
 * responses a server sends.
 */
#include "mcp/messages.h"

namespace ravlo::mcp {
namespace {

using Json = nlohmann::json;

Json request(std::int64_t id, const char* method, Json params) {
  // Every request carries an id, the version, the method and params. Params is an empty object
  // when there is nothing to send.
  return {{"id", id}, {"jsonrpc", "2.0"}, {"method", method}, {"params", std::move(params)}};
}

}  // namespace

Json initialize_request() {
  return request(kInitializeId, "initialize",
                 {{"capabilities", Json::object()},
                  {"clientInfo", {{"name", "ravlo-core"}, {"version", "0.1.0"}}},
                  {"protocolVersion", kProtocolVersion}});
}

Json initialized_notification() {
  // A notification has no id, so no reply to it is awaited.
  return {{"jsonrpc", "2.0"}, {"method", "notifications/initialized"}};
}

Json tool_call_request(const std::string& tool, Json arguments) {
  // A call always uses kFirstRequestId, the id after the handshake's kInitializeId, since each
  // call has a connection of its own.
  return request(kFirstRequestId, "tools/call",
                 {{"arguments", std::move(arguments)}, {"name", tool}});
}

Json tool_list_request(std::int64_t id, const std::optional<std::string>& cursor) {
  Json params = Json::object();
  if (cursor) params["cursor"] = *cursor;
  return request(id, "tools/list", std::move(params));
}

Json result_response(Json id, Json result) {
  return {{"id", std::move(id)}, {"jsonrpc", "2.0"}, {"result", std::move(result)}};
}

Json error_response(Json id, int code, std::string message) {
  return {{"error", {{"code", code}, {"message", std::move(message)}}},
          {"id", std::move(id)},
          {"jsonrpc", "2.0"}};
}

}  // namespace ravlo::mcp
