#include "util/shown_text.h"

#include <fmt/format.h>

#include <algorithm>

#include "util/utf8.h"

namespace ravlo::util {
namespace {

bool is_control(unsigned char byte) { return byte < 0x20 || byte == 0x7f; }

// Calls `plain(bytes)` for the runs that may be written as they are and `control(byte)` for each
// byte of a control character: C0 and DEL, a C1 character (U+0080 to U+009F), and a byte of that
// range that is no part of a UTF-8 character, which an 8-bit terminal would take for one.
template <class Plain, class Control>
void split_controls(std::string_view text, Plain plain, Control control) {
  for (std::size_t pos = 0; pos < text.size();) {
    const auto byte = static_cast<unsigned char>(text[pos]);
    const std::size_t length = utf8_sequence_at(text, pos);
    const bool c1 = length == 2 && byte == 0xC2 && static_cast<unsigned char>(text[pos + 1]) < 0xA0;
    if ((length == 1 && is_control(byte)) || (length == 0 && byte >= 0x80 && byte < 0xA0)) {
      control(byte);
      ++pos;
    } else if (c1) {
      control(byte);
      control(static_cast<unsigned char>(text[pos + 1]));
      pos += 2;
    } else {
      plain(text.substr(pos, std::max<std::size_t>(length, 1)));
      pos += std::max<std::size_t>(length, 1);
    }
  }
}

std::string escaped(unsigned char byte) {
  switch (byte) {
    case '\n':
      return "\\n";
    case '\t':
      return "\\t";
    case '\r':
      return "\\r";
    default:
      return fmt::format("\\x{:02x}", byte);
  }
}

bool is_plain_word_char(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
         std::string_view("/._-+,:@%=").find(c) != std::string_view::npos;
}

}  // namespace

std::string shown_text(std::string_view text) {
  std::string out;
  split_controls(
      text, [&](std::string_view run) { out += run; },
      [&](unsigned char byte) { out += escaped(byte); });
  return out;
}

std::string shell_word(std::string_view path) {
  if (!path.empty() && std::ranges::all_of(path, is_plain_word_char)) return std::string(path);
  std::string out;
  if (shown_text(path) == path) {  // no control character
    for (char c : path) out += c == '\'' ? "'\\''" : std::string(1, c);
    return "'" + out + "'";
  }
  split_controls(
      path,
      [&](std::string_view run) {
        for (char c : run) out += c == '\'' || c == '\\' ? std::string{'\\', c} : std::string(1, c);
      },
      // Three octal digits, which no digit after them can lengthen.
      [&](unsigned char byte) {
        out += byte == '\n' ? "\\n" : byte == '\t' ? "\\t" : fmt::format("\\{:03o}", byte);
      });
  return "$'" + out + "'";
}

std::string quoted_stderr(std::string_view err) {
  if (err.size() <= kQuotedStderrBytes) return std::string(err);
  std::size_t from = err.size() - kQuotedStderrBytes;
  // From the first whole line kept, else from the first whole character.
  if (std::size_t feed = err.find('\n', from); feed != err.npos && feed + 1 < err.size()) {
    from = feed + 1;
  } else {
    while (from < err.size() && (static_cast<unsigned char>(err[from]) & 0xC0) == 0x80) ++from;
  }
  return fmt::format("[{} bytes of standard error left out]\n{}", from, err.substr(from));
}

}  // namespace ravlo::util
