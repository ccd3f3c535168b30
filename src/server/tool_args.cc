/*
 * Reads tool arguments by looking each name up with json::member, so a member of the wrong JSON
 * kind is treated like a missing one. The text readers are built on the optional readers, and the
 * take_ variants move the string out of the arguments object instead of copying it. No reader
 * throws on a mistyped member, because each one checks the kind before it converts.
 */
#include "server/tool_args.h"

#include "json/member.h"

namespace ravlo::server {

using json::member;

std::optional<std::string> string_arg(const nlohmann::json& args, std::string_view name) {
  const nlohmann::json* value = member(args, name);
  if (value == nullptr || !value->is_string()) return std::nullopt;
  // get_ref gives a reference into args; building the optional from it copies the text, and args
  // stays unchanged.
  return value->get_ref<const std::string&>();
}

std::optional<std::string> take_string_arg(nlohmann::json& args, std::string_view name) {
  nlohmann::json* value = member(args, name);
  if (value == nullptr || !value->is_string()) return std::nullopt;
  // After the move, the member left in args is a valid string with unspecified contents, so take
  // the same name at most once per call.
  return std::move(value->get_ref<std::string&>());
}

std::string text_arg(const nlohmann::json& args, std::string_view name) {
  // An absent member, a non-string member and the empty string all give "", so a caller cannot
  // tell them apart.
  return string_arg(args, name).value_or(std::string());
}

std::string take_text_arg(nlohmann::json& args, std::string_view name) {
  return take_string_arg(args, name).value_or(std::string());
}

std::optional<std::uint64_t> count_arg(const nlohmann::json& args, std::string_view name) {
  // The reader makes non-negative integers unsigned, negative ones signed, and everything
  // written with a fraction or exponent (or too large) a float.
  const nlohmann::json* value = member(args, name);
  // For example, 3 passes, while -1 (stored signed) and 3.0 or 1e2 (stored as float) give nullopt.
  if (value == nullptr || !value->is_number_unsigned()) return std::nullopt;
  return value->get<std::uint64_t>();
}

std::optional<double> number_arg(const nlohmann::json& args, std::string_view name) {
  const nlohmann::json* value = member(args, name);
  if (value == nullptr || !value->is_number()) return std::nullopt;
  // get<double> also converts integers, so 3 gives 3.0; a very large unsigned value may be
  // rounded.
  return value->get<double>();
}

bool flag_arg(const nlohmann::json& args, std::string_view name) {
  const nlohmann::json* value = member(args, name);
  // The string "true" and the number 1 both count as false.
  return value != nullptr && value->is_boolean() && value->get<bool>();
}

}  // namespace ravlo::server
