#include "json/writer.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdint>

#include "json/scan.h"
#include "util/utf8.h"

namespace ravlo::json {

namespace {

// Escaped at a time by write_quoted.
constexpr std::size_t kQuotedSlice = 1u << 20;

std::string library_dump(const nlohmann::json& value) {
  return value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

void append_string(std::string& out, const std::string& text) {
  if (util::is_valid_utf8(text))
    append_quoted(out, text);
  else
    out += library_dump(nlohmann::json(text));  // its replacement of invalid bytes, as ever
}

template <class Int>
void append_integer(std::string& out, Int value) {
  char buffer[24];
  auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
  out.append(buffer, result.ptr);
}

// The library's compact text, byte for byte, with strings escaped eight bytes at a time.
void append_compact(std::string& out, const nlohmann::json& value) {
  using Type = nlohmann::json::value_t;
  switch (value.type()) {
    case Type::null:
      out += "null";
      return;
    case Type::boolean:
      out += value.get<bool>() ? "true" : "false";
      return;
    case Type::number_integer:
      append_integer(out, value.get<std::int64_t>());
      return;
    case Type::number_unsigned:
      append_integer(out, value.get<std::uint64_t>());
      return;
    case Type::string:
      append_string(out, value.get_ref<const std::string&>());
      return;
    case Type::array: {
      out += '[';
      bool first = true;
      for (const nlohmann::json& element : value) {
        if (!first) out += ',';
        first = false;
        append_compact(out, element);
      }
      out += ']';
      return;
    }
    case Type::object: {
      out += '{';
      bool first = true;
      for (const auto& [key, member] : value.get_ref<const nlohmann::json::object_t&>()) {
        if (!first) out += ',';
        first = false;
        append_string(out, key);
        out += ':';
        append_compact(out, member);
      }
      out += '}';
      return;
    }
    default:  // floats (the library's digits), binary
      out += library_dump(value);
  }
}

}  // namespace

std::string dump_compact(const nlohmann::json& value) {
  std::string out;
  append_compact(out, value);
  return out;
}

std::string dump_pretty(const nlohmann::json& value) {
  return value.dump(2, ' ', false, nlohmann::json::error_handler_t::replace);
}

namespace {

// The inside of a string literal: every byte as it is but those that must be escaped.
void append_escaped(std::string& out, std::string_view text) {
  static constexpr char kHex[] = "0123456789abcdef";
  const char* p = text.data();
  const char* end = p + text.size();
  for (;;) {
    const char* stop = detail::find_string_special(p, end);
    out.append(p, stop);
    if (stop == end) break;
    auto c = static_cast<unsigned char>(*stop);
    p = stop + 1;
    switch (c) {
      case '"':
        out += "\\\"";
        break;
      case '\\':
        out += "\\\\";
        break;
      case '\b':
        out += "\\b";
        break;
      case '\f':
        out += "\\f";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\r':
        out += "\\r";
        break;
      case '\t':
        out += "\\t";
        break;
      default:
        out += "\\u00";
        out += kHex[c >> 4];
        out += kHex[c & 0xF];
    }
  }
}

}  // namespace

void append_quoted(std::string& out, std::string_view text) {
  out.reserve(out.size() + text.size() + 2);
  out += '"';
  append_escaped(out, text);
  out += '"';
}

void write_quoted(std::string_view text, std::string& piece,
                  const std::function<bool(std::string_view)>& put) {
  // Escaping works byte by byte, so the text may be cut anywhere, inside a character too.
  piece.assign(1, '"');
  for (;;) {
    const std::string_view slice = text.substr(0, kQuotedSlice);
    text.remove_prefix(slice.size());
    append_escaped(piece, slice);
    if (text.empty()) break;
    if (!put(piece)) return;
    piece.clear();
  }
  piece += '"';
  put(piece);
}

std::size_t quoted_piece_room(std::size_t size) {
  return 6 * std::min(size, kQuotedSlice) + 2;  // "\u0000" for every byte, and the quotes
}

// Shortest round-trip digits, laid out in fixed notation for 1e-5 <= |x| < 1e16 (a whole
// number keeps ".0") and as "1e20" / "1.5e-7" beyond.
std::string format_f64(double value) {
  if (!std::isfinite(value)) return "null";
  if (value == 0) return std::signbit(value) ? "-0.0" : "0.0";
  char buffer[32];
  auto result = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::scientific);
  std::string_view sci(buffer, static_cast<std::size_t>(result.ptr - buffer));  // [-]d.ddde±xx
  std::string out;
  if (sci.front() == '-') {
    out += '-';
    sci.remove_prefix(1);
  }
  std::size_t e = sci.find('e');
  std::string digits(sci.substr(0, e));
  if (digits.size() > 1) digits.erase(1, 1);  // the point
  int exponent = 0;
  std::string_view exp_text = sci.substr(e + 1);
  if (exp_text.front() == '+') exp_text.remove_prefix(1);
  std::from_chars(exp_text.data(), exp_text.data() + exp_text.size(), exponent);

  const int length = static_cast<int>(digits.size());
  const int point = exponent + 1;  // digits before the decimal point
  if (point > 16 || point <= -5) {
    out += digits[0];
    if (length > 1) {
      out += '.';
      out.append(digits, 1);
    }
    out += 'e';
    out += std::to_string(exponent);
  } else if (point <= 0) {
    out += "0.";
    out.append(static_cast<std::size_t>(-point), '0');
    out += digits;
  } else if (point >= length) {
    out += digits;
    out.append(static_cast<std::size_t>(point - length), '0');
    out += ".0";
  } else {
    out.append(digits, 0, static_cast<std::size_t>(point));
    out += '.';
    out.append(digits, static_cast<std::size_t>(point));
  }
  return out;
}

}  // namespace ravlo::json
