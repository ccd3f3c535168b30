/*
 * Runs MCP tool calls and tool listings, each over a connection opened afresh, and turns the
 * JSON-RPC replies into tool text or tool lists. A call expands the node's `args` object against
 * the server's environment, sends one tools/call, waits for the next reply that is not a request
 * or notification from the server, kills the server, and only then reads the reply. A listing
 * sends tools/list requests with rising ids and follows each page's nextCursor until a page has
 * none. It fails on an error reply or on a cursor it has already sent.
 */
#include "mcp/client.h"

#include <fmt/format.h>

#include <set>

#include "config/substitute.h"
#include "json/reader.h"
#include "json/writer.h"
#include "mcp/connection.h"
#include "mcp/messages.h"
#include "mcp/recognise.h"

namespace ravlo::mcp {
namespace {

using Json = nlohmann::json;

// The message's value, unless the line as sent was not JSON.
Result<Json> reply_value(JsonRpcMessage message) {
  // A message whose trimmed value parsed still fails here when its whole line was not JSON, so
  // such a line is never read as a reply.
  if (message.malformed)
    return fail(fmt::format("Malformed json-rpc from MCP server: {}", *message.malformed));
  return std::move(message.value);
}

// Only an object contributes arguments; the input text is set last and never expanded.
Result<Json> tool_arguments(const config::Node& node, std::string_view input,
                            const std::string& input_key, const platform::EnvMap& env) {
  Json arguments = Json::object();
  // Any other `args` (null, an array, a string) is ignored. For example, args [1] with input "hi"
  // under the default key sends {"content": "hi"}.
  if (node.args.is_object()) {
    auto expanded = config::substitute_vars_in_value(node.args, env);
    if (!expanded) return expanded;
    arguments = std::move(*expanded);
  }
  // This is set after expansion, so the input replaces an `args` entry of the same key, and any
  // ${NAME} in the input stays as typed.
  arguments[input_key] = std::string(input);
  return arguments;
}

// The texts of the content's text elements, one a line; else the content as JSON. The texts
// are moved out of the content: a large reply is not copied once more.
std::string content_text(Json& content) {
  if (!content.is_array()) return json::dump_compact(content);
  std::vector<std::string*> texts;
  std::size_t size = 0;
  for (auto& element : content) {
    if (!element.is_object()) continue;
    auto text = element.find("text");
    if (text == element.end() || !text->is_string()) continue;
    texts.push_back(&text->get_ref<std::string&>());
    // The +1 counts the line feed that joins each text to the next. This reserves one byte more
    // than the joined string needs.
    size += texts.back()->size() + 1;
  }
  if (texts.empty()) return json::dump_compact(content);
  if (texts.size() == 1) return std::move(*texts.front());
  std::string out;
  out.reserve(size);
  for (std::string* text : texts) {
    // The comparison is by pointer, so only the first text has no line feed before it. For
    // example, ["a", "b"] gives "a\nb".
    if (text != texts.front()) out += '\n';
    out += *text;
    std::string().swap(*text);  // each piece is let go once it has been copied
  }
  return out;
}

Result<McpToolReply> tool_call_output(JsonRpcMessage message) {
  auto reply = reply_value(std::move(message));
  if (!reply) return fail(reply.error());
  if (reply->is_object() && reply->contains("error"))
    return fail(fmt::format("MCP tool error: {}", json::dump_compact((*reply)["error"])));
  // The result is held by pointer so that its content can be moved out of the reply below rather
  // than copied.
  Json* result = reply->is_object() && reply->contains("result") ? &(*reply)["result"] : nullptr;
  if (!result || !result->is_object() || !result->contains("content"))
    return fail("No result content found in MCP response");
  auto marked = result->find("isError");
  // Only a boolean true marks a tool error; a string or a number under isError leaves it false.
  bool is_error = marked != result->end() && marked->is_boolean() && marked->get<bool>();
  return McpToolReply{content_text((*result)["content"]), is_error};
}

// A listing page answers the request of this id; anything else (a request or notification of
// the server's own among them, whatever its id) is passed over.
bool answers(const Json& message, std::int64_t id) {
  if (!message.is_object() || is_from_server_side(message)) return false;
  auto found = message.find("id");
  if (found == message.end() || !found->is_number_integer()) return false;
  // A JSON integer may be stored signed or unsigned, so each kind is compared with the id in that
  // kind.
  bool same = found->is_number_unsigned() ? found->get<std::uint64_t>() == std::uint64_t(id)
                                          : found->get<std::int64_t>() == id;
  return same && (message.contains("result") || message.contains("error"));
}

void append_tools(const Json& result, std::vector<McpToolInfo>& tools) {
  auto listed = result.find("tools");
  if (listed == result.end() || !listed->is_array()) return;
  for (const auto& tool : *listed) {
    if (!tool.is_object()) continue;
    auto name = tool.find("name");
    // Tools without a non-empty string name are dropped; the rest keep the server's order.
    if (name == tool.end() || !name->is_string() || name->get_ref<const std::string&>().empty())
      continue;
    McpToolInfo info{name->get<std::string>(), std::nullopt};
    auto description = tool.find("description");
    if (description != tool.end() && description->is_string())
      info.description = description->get<std::string>();
    tools.push_back(std::move(info));
  }
}

std::optional<std::string> next_cursor(const Json& result) {
  auto cursor = result.find("nextCursor");
  if (cursor == result.end() || !cursor->is_string()) return std::nullopt;
  return cursor->get<std::string>();
}

McpResult<Json> next_page(McpConnection& connection, std::int64_t id) {
  for (;;) {
    auto message = connection.next_message();
    if (!message) return std::unexpected(message.error());
    auto value = reply_value(std::move(*message));
    if (!value) return mcp_fail(value.error());
    // Messages that do not answer this id are skipped. The loop ends only on the answer or on a
    // read failure.
    if (answers(*value, id)) return std::move(*value);
  }
}

}  // namespace

McpResult<std::vector<McpToolInfo>> list_mcp_tools(const std::string& server,
                                                   const config::ServerMap& servers,
                                                   const platform::EnvMap& env,
                                                   platform::Deadline deadline) {
  auto connection = McpConnection::open(server, servers, env, deadline);
  if (!connection) return std::unexpected(connection.error());
  std::vector<McpToolInfo> tools;
  std::optional<std::string> cursor;
  std::set<std::string> cursors_sent;  // a cursor given twice would page for ever
  // Each page's request takes the next id, starting at kFirstRequestId, so next_page can tell its
  // answer from any stale message.
  for (std::int64_t id = kFirstRequestId;; ++id) {
    if (auto sent = connection->send(tool_list_request(id, cursor)); !sent)
      return std::unexpected(sent.error());
    auto page = next_page(*connection, id);
    if (!page) return std::unexpected(page.error());
    if (page->contains("error")) {
      connection->finish();
      return mcp_fail(
          fmt::format("MCP tools/list error: {}", json::dump_compact((*page)["error"])));
    }
    const Json& result = (*page)["result"];
    // A result that is not an object ends the listing with the tools gathered so far. So does a
    // page without a string nextCursor.
    if (result.is_object()) {
      append_tools(result, tools);
      cursor = next_cursor(result);
    } else {
      cursor.reset();
    }
    if (!cursor) {
      connection->finish();
      return tools;
    }
    // A cursor already sent fails the listing instead of asking for the same page again. For
    // example, cursors a, b, a stop at the third page.
    if (!cursors_sent.insert(*cursor).second) {
      connection->finish();
      return mcp_fail(fmt::format("MCP tools/list error: the server repeated the cursor {}",
                                  json::dump_compact(Json(*cursor))));
    }
  }
}

McpResult<McpToolReply> call_mcp_tool(const config::Node& node, const config::ServerMap& servers,
                                      std::string_view input, const platform::EnvMap& env,
                                      platform::Deadline deadline) {
  if (!node.server) return mcp_fail("MCP Node has no server specified");
  if (!node.tool) return mcp_fail("MCP Node has no tool specified");
  auto connection = McpConnection::open(*node.server, servers, env, deadline);
  if (!connection) return std::unexpected(connection.error());

  auto arguments =
      tool_arguments(node, input, node.input_key.value_or("content"), connection->env());
  if (!arguments) return mcp_fail(arguments.error());
  if (auto sent = connection->send(tool_call_request(*node.tool, std::move(*arguments))); !sent)
    return std::unexpected(sent.error());
  auto reply = connection->next_reply();
  if (!reply) return std::unexpected(reply.error());
  // The server is killed as soon as a reply is read and before that reply is judged, so a
  // malformed reply or an error reply does not keep the server running.
  connection->finish();

  auto output = tool_call_output(std::move(*reply));
  if (!output) return mcp_fail(output.error());
  return std::move(*output);
}

}  // namespace ravlo::mcp
