#pragma once
// One request line in, at most one response line out: the methods the server answers.
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "server/response_line.h"

namespace ravlo::server {

// The response line (compact, keys sorted, with its line feed) to `line`, or nothing when the
// line draws none (a notification, a message without a method). A line that is not one JSON
// value draws the parse error. A tool call that runs out of memory draws the tool's text for it.
std::optional<ResponseLine> handle_request_line(std::string line);

// The parse error, id null, for a line that could not be read as a request.
ResponseLine parse_error_line(std::string_view reason);

// The same for a parsed message.
std::optional<ResponseLine> handle_message(nlohmann::json message);

// The answer to tools/list, laid around the tool list's text made once.
std::string tools_list_line(const nlohmann::json& id);

}  // namespace ravlo::server
