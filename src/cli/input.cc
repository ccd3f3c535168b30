/*
 * Reads a command's input text, cuts a window of its lines, and rewrites loosely typed JSON into
 * something closer to valid JSON. The repair is one left-to-right scan. White space and the
 * structural characters are copied unchanged, and quoted strings go through copy_quoted. Any other
 * run of characters is a bare word for copy_word, which leaves JSON literals and numbers bare and
 * quotes everything else.
 */
#include "cli/input.h"

#include <fmt/format.h>

#include <algorithm>
#include <vector>

#include "platform/fs.h"
#include "platform/terminal.h"
#include "util/ascii.h"
#include "util/shown_text.h"
#include "util/utf8.h"

namespace ravlo::cli {
namespace {

// The JSON punctuation that ends a bare word and is copied unchanged.
constexpr std::string_view kStructural = ",:[]{}";

// The index of the first non-digit at or after i, or the size when the digits run to the end.
std::size_t digits_end(std::string_view w, std::size_t i) {
  while (i < w.size() && util::is_digit(w[i])) ++i;
  return i;
}

// What the standard floating-point reader accepts: "1", "-2.5", "1.", ".5", "1e3", "inf", "NaN".
bool is_float_word(std::string_view w) {
  if (!w.empty() && (w.front() == '+' || w.front() == '-')) w.remove_prefix(1);
  for (std::string_view word : {"inf", "infinity", "nan"})
    if (util::equals_ignoring_case(w, word)) return true;
  // digits counts the mantissa digits on both sides of the point, so "." alone or a lone "-" has
  // none and is rejected.
  std::size_t i = digits_end(w, 0), digits = i;
  if (i < w.size() && w[i] == '.') {
    std::size_t fraction_end = digits_end(w, i + 1);
    digits += fraction_end - (i + 1);
    i = fraction_end;
  }
  if (digits == 0) return false;
  // An exponent needs at least one digit after its optional sign, so "1e" and "1e+" fail.
  if (i < w.size() && (w[i] == 'e' || w[i] == 'E')) {
    std::size_t exponent = i + 1;
    if (exponent < w.size() && (w[exponent] == '+' || w[exponent] == '-')) ++exponent;
    i = digits_end(w, exponent);
    if (i == exponent) return false;
  }
  return i == w.size();
}

// Copies the string that opens at `pos` with `quote`, written as a double-quoted string; a
// backslash keeps the character after it. Returns the position after the closing quote.
std::size_t copy_quoted(std::string_view text, std::size_t pos, char quote, std::string& out) {
  out += '"';
  for (std::size_t i = pos + 1; i < text.size();) {
    char c = text[i];
    if (c == '\\') {
      // The backslash and its next character are copied together, so an escaped quote does not
      // close the string; a backslash at the very end copies just itself.
      out.append(text.substr(i, 2));
      i += 2;
    } else if (c == quote) {
      out += '"';
      return i + 1;
    } else {
      out += c;
      ++i;
    }
  }
  // An unclosed string runs to the end of the text with no closing quote added.
  return text.size();
}

bool ends_word(std::string_view text, std::size_t i) {
  char c = text[i];
  return c == '"' || c == '\'' || kStructural.find(c) != std::string_view::npos ||
         util::white_space_length_at(text, i) > 0;
}

std::size_t copy_word(std::string_view text, std::size_t pos, std::string& out) {
  std::size_t end = pos;
  while (end < text.size() && !ends_word(text, end)) ++end;
  std::string_view word = text.substr(pos, end - pos);
  // Words that JSON accepts bare stay bare: "2.5" and "null" come back unchanged, while abc is
  // written with double quotes around it.
  if (word == "true" || word == "false" || word == "null" || is_float_word(word)) {
    out.append(word);
    return end;
  }
  out += '"';
  for (char c : word) {
    // Backslashes are doubled so the quoted word reads back as typed; a word holds no double quote
    // because ends_word stops at one.
    if (c == '\\') out += '\\';
    out += c;
  }
  out += '"';
  return end;
}

}  // namespace

Result<std::string> read_input(const std::optional<std::string>& path) {
  if (path) return platform::read_text_file(*path);
  // Only reached without a path: a terminal on standard input gives empty text instead of a wait
  // for typing.
  if (platform::stdin_is_terminal()) return std::string();
  return platform::read_stdin_text();
}

std::string cannot_read_input(const std::optional<std::string>& path, std::string_view error) {
  if (!path) return fmt::format("Cannot read input: {}", error);
  return fmt::format("Cannot read input: {}: {}", util::shown_text(*path), error);
}

std::string slice_lines(std::string_view text, std::optional<std::uint64_t> start_line,
                        std::optional<std::uint64_t> end_line) {
  if (!start_line && !end_line) return std::string(text);
  std::vector<std::size_t> starts;  // byte offset where each line begins
  for (std::size_t pos = 0; pos < text.size();) {
    starts.push_back(pos);
    auto feed = text.find('\n', pos);
    // A last line without a line feed still counts, and a final line feed opens no extra empty
    // line.
    pos = feed == std::string_view::npos ? text.size() : feed + 1;
  }
  std::uint64_t n = starts.size();
  // Clamped to a 0-based index in 0..n: with 3 lines, start 2 gives index 1, start 0 gives 0, and
  // start 9 gives 3.
  std::uint64_t first = start_line ? std::min(std::max<std::uint64_t>(*start_line, 1) - 1, n) : 0;
  // A 1-based inclusive end is already the exclusive 0-based end: in "a\nb\nc" (starts 0, 2, 4),
  // start 2 and end 2 give begin 2, end starts[2] = 4, and the slice "b\n".
  std::uint64_t last = end_line ? std::min(*end_line, n) : n;
  // A start past the last line, an end of 0, or an end before the start yields the empty string.
  if (first >= last) return std::string();
  std::size_t begin = starts[first];
  std::size_t end = last == n ? text.size() : starts[last];
  return std::string(text.substr(begin, end - begin));
}

std::string repair_relaxed_json(std::string_view text) {
  std::string out;
  out.reserve(text.size() + 16);
  for (std::size_t i = 0; i < text.size();) {
    if (std::size_t blank = util::white_space_length_at(text, i)) {
      out.append(text.substr(i, blank));
      i += blank;
    } else if (text[i] == '"' || text[i] == '\'') {
      i = copy_quoted(text, i, text[i], out);
    } else if (kStructural.find(text[i]) != std::string_view::npos) {
      out += text[i++];
    } else {
      i = copy_word(text, i, out);
    }
  }
  return out;
}

}  // namespace ravlo::cli
