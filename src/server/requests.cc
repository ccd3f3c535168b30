/*
 * Turns one input line into at most one MCP response line. The line is parsed, and id, method and
 * params are moved out of the message. tools/list and tools/call are laid out by hand as a
 * ResponseLine, so a tool's text is escaped only while it is written. Other methods are answered
 * through answer and mcp framing. Messages without an id or a method, and the initialized
 * notification, get no reply.
 */
#include "server/requests.h"

#include <new>
#include <string_view>

#include "json/reader.h"
#include "mcp/framing.h"
#include "mcp/messages.h"
#include "platform/fs.h"
#include "server/dispatch.h"
#include "server/initialize.h"
#include "server/prompts.h"
#include "server/tool_args.h"
#include "server/tool_list.h"

namespace ravlo::server {
namespace {

struct Request {
  // nullopt means no "id" member, so no reply; a JSON null id is present and is answered.
  std::optional<nlohmann::json> id;  // present, null included, or absent
  std::string method;
  std::optional<nlohmann::json> params;
};

// The three members the server reads, moved out of the message; a message that is not an
// object has none of them.
Request take_request(nlohmann::json& message) {
  Request request;
  if (!message.is_object()) return request;
  if (auto id = message.find("id"); id != message.end()) request.id = std::move(*id);
  request.method = take_text_arg(message, "method");
  if (auto params = message.find("params"); params != message.end())
    request.params = std::move(*params);
  return request;
}

ResponseLine tools_call(const nlohmann::json& id, std::optional<nlohmann::json>& params) {
  std::string name;
  nlohmann::json arguments = nlohmann::json::object();
  if (params) {
    name = text_arg(*params, "name");
    // Arguments default to an empty object, both when the call has none and when params is not an
    // object.
    if (params->is_object())
      if (auto args = params->find("arguments"); args != params->end()) arguments = std::move(*args);
  }
  // A failure is the text, marked as the tool's error.
  ToolText text = dispatch_mcp_tool_call(name, std::move(arguments));
  // Laying out the line can itself run out of memory. The call is then still answered, with the
  // out-of-memory text for that tool in place of its own.
  try {
    return text_result_line(id, std::move(text));
  } catch (const std::bad_alloc&) {
    return text_result_line(id, out_of_memory_text(name));
  }
}

nlohmann::json prompts_get(const std::optional<nlohmann::json>& params, nlohmann::json id) {
  const std::string name = params ? text_arg(*params, "name") : std::string();
  // With no name the reply reads "Prompt not found: " with nothing after it.
  if (name != kDashboardPrompt)
    return mcp::error_response(std::move(id), mcp::kMethodNotFound, "Prompt not found: " + name);
  return mcp::result_response(std::move(id), dashboard_prompt());
}

nlohmann::json answer(std::string_view method, Request& request) {
  // handle_message calls this only once it has checked that the id is present.
  nlohmann::json& id = *request.id;
  if (method == "initialize") return mcp::result_response(std::move(id), initialize_result());
  if (method == "prompts/list") return mcp::result_response(std::move(id), prompt_list());
  if (method == "prompts/get") return prompts_get(request.params, std::move(id));
  return mcp::error_response(std::move(id), mcp::kMethodNotFound,
                             "Method not found: " + request.method);
}

}  // namespace

std::string tools_list_line(const nlohmann::json& id) {
  // The keys in sorted order, as the writer would put them.
  return result_line_head(id) + "{\"tools\":" + tool_list_text() + "}}\n";
}

std::optional<ResponseLine> handle_message(nlohmann::json message) {
  Request request = take_request(message);
  const std::string_view method = request.method;
  // The roots are taken before the id check, so an initialize sent without an id still sets them,
  // though it gets no reply.
  if (method == "initialize" && request.params) take_in_roots(*request.params);
  if (!request.id || method.empty() || method == "notifications/initialized") return std::nullopt;
  if (method == "tools/list") return ResponseLine{.head = tools_list_line(*request.id)};
  if (method == "tools/call") return tools_call(*request.id, request.params);
  // initialize, the two prompt methods and every unknown method.
  return ResponseLine{.head = mcp::frame_message(answer(method, request))};
}

namespace {

Result<nlohmann::json> parse_request(std::string line) {
  try {
    return json::parse(line);
  } catch (const std::bad_alloc&) {
    // Any other parse failure is left to json::parse's own result.
    return fail(std::string(platform::kOutOfMemory));  // its id unknown, it is still answered
  }
}

}  // namespace

std::optional<ResponseLine> handle_request_line(std::string line) {
  // A large request's text goes before its work begins.
  Result<nlohmann::json> message = parse_request(std::move(line));
  if (!message) return parse_error_line(message.error());
  return handle_message(std::move(*message));
}

ResponseLine parse_error_line(std::string_view reason) {
  // The id is null because the request could not be read far enough to find one.
  return ResponseLine{.head = mcp::frame_message(mcp::error_response(
                          nullptr, mcp::kParseError, "Parse error: " + std::string(reason)))};
}

}  // namespace ravlo::server
