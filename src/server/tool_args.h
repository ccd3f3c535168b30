#pragma once
// How a tool reads its arguments. Each is looked up by name in the arguments object; in
// anything but an object nothing is found. No argument is ever reported missing or mistyped:
// a member of the wrong kind counts as absent.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace ravlo::server {

// The member when it is a JSON string (the empty one included).
std::optional<std::string> string_arg(const nlohmann::json& args, std::string_view name);
// The same, moved out of the arguments (for texts that may be large).
std::optional<std::string> take_string_arg(nlohmann::json& args, std::string_view name);

// A text argument: the string, else the empty text.
std::string text_arg(const nlohmann::json& args, std::string_view name);
std::string take_text_arg(nlohmann::json& args, std::string_view name);

// A line number or count: a JSON number holding a non-negative integer that fits 64 bits,
// written without fraction or exponent.
std::optional<std::uint64_t> count_arg(const nlohmann::json& args, std::string_view name);

// Any JSON number, as a 64-bit float.
std::optional<double> number_arg(const nlohmann::json& args, std::string_view name);

// A flag: true only for the JSON value true.
bool flag_arg(const nlohmann::json& args, std::string_view name);

}  // namespace ravlo::server
