#include "mcp/recognise.h"

#include "json/reader.h"
#include "platform/utf8.h"

namespace ravlo::mcp {

bool is_jsonrpc_message(std::string_view trimmed) {
  if (!trimmed.starts_with('{')) return false;
  auto value = json::parse(trimmed);
  return value && value->is_object() && value->contains("jsonrpc");
}

bool is_from_server_side(std::string_view line) {
  auto message = json::parse(platform::trim_unicode(line));  // as the reader recognised it
  return message && message->is_object() && message->contains("method");
}

}  // namespace ravlo::mcp
