#pragma once
// A response line as it goes out: the text of a tool's result is escaped while it is written, so
// that a large one is never held a second time, escaped, beside itself.
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "server/tool_text.h"

namespace ravlo::server {

struct ResponseLine {
  std::string head;                                // the whole line when there is no text
  std::optional<std::string> text = std::nullopt;  // valid UTF-8, written as a JSON string
  std::string tail = {};
  // Where the text is escaped as it goes out: taken with the line, so that memory running out
  // can no longer cut a line short once it has begun.
  std::string room = {};

  // Hands the line to `put` in pieces; stops at the first piece `put` refuses.
  void write(const std::function<bool(std::string_view)>& put);
  std::string whole();  // in one piece, for a caller that keeps it
};

// {"id":ID,"jsonrpc":"2.0","result": — what a result laid out by hand follows.
std::string result_line_head(const nlohmann::json& id);

// {"id":ID,"jsonrpc":"2.0","result":{"content":[{"text":TEXT,"type":"text"}]}} and its line feed;
// an error has "isError":true after the content.
ResponseLine text_result_line(const nlohmann::json& id, ToolText answer);

}  // namespace ravlo::server
