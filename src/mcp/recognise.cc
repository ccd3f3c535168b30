/*
 * Tells JSON-RPC messages apart from other output lines, and tells a server's own requests from
 * its replies.
 */
#include "mcp/recognise.h"

#include "json/reader.h"

namespace ravlo::mcp {

Result<std::optional<nlohmann::json>> parse_jsonrpc_message(std::string_view trimmed) {
  if (!trimmed.starts_with('{')) return std::nullopt;
  auto value = json::parse_replacing_lone_surrogates(trimmed);
  // Only a failure past the reader's limits is an error; any other parse failure makes the line
  // noise.
  if (!value && json::is_beyond_limits(value.error())) return fail(std::move(value.error()));
  if (!value || !value->is_object() || !value->contains("jsonrpc")) return std::nullopt;
  return std::move(*value);
}

bool is_from_server_side(const nlohmann::json& message) {
  return message.is_object() && message.contains("method");
}

}  // namespace ravlo::mcp
