#include "server/response_line.h"

#include "json/writer.h"
#include "util/utf8.h"

namespace ravlo::server {

void ResponseLine::write(const std::function<bool(std::string_view)>& put) {
  if (!put(head)) return;
  if (text) {
    bool taken = true;
    json::write_quoted(*text, room, [&](std::string_view piece) { return taken = put(piece); });
    if (!taken) return;
  }
  if (!tail.empty()) put(tail);
}

std::string ResponseLine::whole() {
  std::string line;
  write([&](std::string_view piece) {
    line += piece;
    return true;
  });
  return line;
}

std::string result_line_head(const nlohmann::json& id) {
  // The keys in sorted order, as the writer would put them.
  return "{\"id\":" + json::dump_compact(id) + ",\"jsonrpc\":\"2.0\",\"result\":";
}

ResponseLine text_result_line(const nlohmann::json& id, ToolText answer) {
  // The keys in sorted order, as the writer would put them.
  ResponseLine line{.head = result_line_head(id) + "{\"content\":[{\"text\":",
                    .text = std::nullopt,
                    .tail = answer.is_error ? ",\"type\":\"text\"}],\"isError\":true}}\n"
                                            : ",\"type\":\"text\"}]}}\n"};
  std::string& text = answer.text;
  if (util::is_valid_utf8(text)) {
    line.room.reserve(json::quoted_piece_room(text.size()));
    line.text = std::move(text);
  } else {  // the writer's replacement of the invalid bytes, held whole: texts of tools are UTF-8
    line.head += json::dump_compact(nlohmann::json(std::move(text)));
  }
  return line;
}

}  // namespace ravlo::server
