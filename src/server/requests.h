#pragma once
// One request line in, at most one response out: the methods the server answers.
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

namespace ravlo::server {

// The response to `line`, or nothing when the line draws none (a notification, a message
// without a method). A line that is not one JSON value draws the parse error.
std::optional<nlohmann::json> handle_request_line(std::string line);

// The same for a parsed message.
std::optional<nlohmann::json> handle_message(nlohmann::json message);

}  // namespace ravlo::server
