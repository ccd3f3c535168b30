/*
 * Keeps a TOML document's text with the byte offset of each line start. This turns the parser's
 * line and column positions back into byte offsets, source slices and caret-underlined error
 * reports. parse runs the deep-key scan first and reports a too-deep key in the same format as
 * other errors. It then turns a thrown parse_error into a report. TomlDoc only views the text, so
 * the text must outlive it.
 */
#include "config/toml_doc.h"

#include <fmt/format.h>

#include <algorithm>

#include "config/toml_depth.h"
#include "util/shown_text.h"
#include "util/utf8.h"

namespace ravlo::config {
namespace {

// Counts characters by skipping UTF-8 continuation bytes (10xxxxxx).
std::size_t char_count(std::string_view text) {
  return static_cast<std::size_t>(std::count_if(text.begin(), text.end(), [](char c) {
    return (static_cast<unsigned char>(c) & 0xC0) != 0x80;
  }));
}

// How many characters the `count` characters of `text` from character `first` on take once
// shown escaped; each one past the end takes one.
std::size_t shown_width(std::string_view text, std::size_t first, std::size_t count) {
  std::size_t width = 0, pos = util::byte_offset_of_char(text, first);
  for (std::size_t i = 0; i < count; ++i) {
    if (pos >= text.size()) {
      width += count - i;
      break;
    }
    // Should utf8_sequence_at give 0, one byte is taken, so pos always advances.
    std::size_t length = std::max<std::size_t>(util::utf8_sequence_at(text, pos), 1);
    width += char_count(util::shown_text(text.substr(pos, length)));
    pos += length;
  }
  return width;
}

}  // namespace

TomlDoc::TomlDoc(std::string_view text) : text_(text) {
  line_starts_.push_back(0);
  for (std::size_t i = 0; i < text.size(); ++i)
    if (text[i] == '\n') line_starts_.push_back(i + 1);
}

std::string_view TomlDoc::line(std::size_t number) const {
  if (number == 0 || number > line_starts_.size()) return {};
  std::size_t begin = line_starts_[number - 1];
  // Ends one byte before the next line's start, which drops the '\n'.
  std::size_t end = number < line_starts_.size() ? line_starts_[number] - 1 : text_.size();
  std::string_view text = text_.substr(begin, end - begin);
  if (!text.empty() && text.back() == '\r') text.remove_suffix(1);
  return text;
}

std::size_t TomlDoc::offset(const toml::source_position& at) const {
  // A missing or out-of-range line maps to the end of the text.
  if (at.line == 0 || at.line > line_starts_.size()) return text_.size();
  std::size_t begin = line_starts_[at.line - 1];
  std::string_view rest = text_.substr(begin);
  return begin + util::byte_offset_of_char(rest, at.column > 0 ? at.column - 1 : 0);
}

std::string_view TomlDoc::source_text(const toml::source_region& where) const {
  if (!where.begin || !where.end) return {};
  std::size_t begin = offset(where.begin), end = offset(where.end);
  return end > begin ? text_.substr(begin, end - begin) : std::string_view();
}

std::string TomlDoc::error(const toml::source_region& where, std::string_view message) const {
  if (!where.begin) return fmt::format("{}\n", message);
  std::size_t number = where.begin.line, column = where.begin.column;
  std::string_view text = line(number);
  // Underline the part of the region that lies on its first line, at least one character.
  std::size_t on_line = char_count(text);
  // Example: a region from column 5 to column 9 on one line gives 4 carets. On a 10-character
  // line, a region ending on a later line underlines columns 5 to 10, that is 6 carets.
  std::size_t last = where.end.line == number ? where.end.column : on_line + 1;
  std::size_t carets = last > column ? last - column : 1;
  std::string gutter(std::to_string(number).size(), ' ');
  // The line goes to a terminal: its control characters are escaped, the marks kept under the
  // characters they mark.
  return fmt::format("TOML parse error at line {}, column {}\n{} |\n{} | {}\n{} | {}{}\n{}\n",
                     number, column, gutter, number, util::shown_text(text), gutter,
                     std::string(shown_width(text, 0, column - 1), ' '),
                     std::string(shown_width(text, column - 1, carets), '^'), message);
}

Result<toml::table> TomlDoc::parse() const {
  // The region begins and ends at the same dot, so exactly one caret marks it.
  if (auto deep = find_deep_key(text_)) return fail(error(toml::source_region{*deep, *deep, nullptr}, kDeepKeyMessage));
  try {
    return toml::parse(text_);
  } catch (const toml::parse_error& e) {
    return fail(error(e.source(), e.description()));
  }
}

}  // namespace ravlo::config
