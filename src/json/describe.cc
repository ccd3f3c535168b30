/*
 * Builds the short texts that error messages use to name a value. Numbers read by their kind, and
 * strings are quoted with control characters escaped. Generic JSON values are named by type, with
 * their numbers and strings going through the same helpers the pull reader uses, so both describe
 * a value alike.
 */
#include "json/describe.h"

#include <fmt/format.h>

#include "json/writer.h"

namespace ravlo::json {

std::string describe_number(const Number& number) {
  switch (number.kind) {
    case Number::Kind::Unsigned:
      return fmt::format("integer `{}`", number.u);
    case Number::Kind::Signed:
      return fmt::format("integer `{}`", number.i);
    case Number::Kind::Float:
      break;
  }
  // Reached only for Float; the return after the switch keeps every path of the enum returning.
  return fmt::format("floating point `{}`", format_f64(number.f));
}

std::string describe_string(std::string_view text) { return "string " + debug_quote(text); }

std::string debug_quote(std::string_view text) {
  std::string out;
  out.reserve(text.size() + 2);
  out += '"';
  for (std::size_t i = 0; i < text.size(); ++i) {
    auto c = static_cast<unsigned char>(text[i]);
    switch (c) {
      case '\\':
        out += "\\\\";
        continue;
      case '"':
        out += "\\\"";
        continue;
      case '\t':
        out += "\\t";
        continue;
      case '\r':
        out += "\\r";
        continue;
      case '\n':
        out += "\\n";
        continue;
      case '\0':
        out += "\\0";
        continue;
      default:
        break;
    }
    if (c < 0x20 || c == 0x7F) {
      out += fmt::format("\\u{{{:x}}}", c);
    } else if (c == 0xC2 && i + 1 < text.size() &&
               static_cast<unsigned char>(text[i + 1]) <= 0x9F &&
               static_cast<unsigned char>(text[i + 1]) >= 0x80) {
      // U+0080..U+009F, the second block of control characters.
      out += fmt::format("\\u{{{:x}}}", static_cast<unsigned char>(text[++i]));
    } else {
      out += static_cast<char>(c);
    }
  }
  out += '"';
  return out;
}

std::string describe_value(const Json& value) {
  switch (value.type()) {
    case Json::value_t::null:
      return "null";
    case Json::value_t::boolean:
      return value.get<bool>() ? "boolean `true`" : "boolean `false`";
    case Json::value_t::number_unsigned:
      // Unsigned and Float values go through describe_number, so they read exactly as the pull
      // reader's do; a signed integer is formatted here with the same words.
      return describe_number({Number::Kind::Unsigned, value.get<std::uint64_t>()});
    case Json::value_t::number_integer:
      return fmt::format("integer `{}`", value.get<std::int64_t>());
    case Json::value_t::number_float:
      return describe_number({Number::Kind::Float, 0, 0, value.get<double>()});
    case Json::value_t::string:
      return describe_string(value.get_ref<const std::string&>());
    case Json::value_t::array:
      return "sequence";
    case Json::value_t::binary:
      return "bytes";
    case Json::value_t::object:
    // Objects and discarded values fall to the "map" after the switch.
    case Json::value_t::discarded:
      break;
  }
  return "map";
}

}  // namespace ravlo::json
