#include "config/toml_depth.h"

#include <vector>

namespace ravlo::config {
namespace {

// A lexer that knows only what can hide a dot: strings and comments. It does not validate;
// the real parser reports whatever is malformed.
class Scanner {
 public:
  explicit Scanner(std::string_view text) : text_(text) {}

  bool done() const { return pos_ >= text_.size(); }
  char peek(std::size_t ahead = 0) const {
    return pos_ + ahead < text_.size() ? text_[pos_ + ahead] : '\0';
  }
  bool starts_with(std::string_view s) const { return text_.substr(pos_).starts_with(s); }
  toml::source_position place() const { return {line_, column_}; }

  void advance() {
    if (done()) return;
    char c = text_[pos_++];
    if (c == '\n') {
      ++line_;
      column_ = 1;
    } else if ((static_cast<unsigned char>(c) & 0xC0) != 0x80) {
      ++column_;
    }
  }
  void advance(std::size_t n) {
    while (n-- > 0) advance();
  }

  void skip_comment() {
    while (!done() && peek() != '\n') advance();
  }

  // At an opening quote: skips the whole string, multi-line forms included.
  void skip_string() {
    char quote = peek();
    bool escapes = quote == '"';
    std::string_view triple = escapes ? "\"\"\"" : "'''";
    bool multi = starts_with(triple);
    advance(multi ? 3 : 1);
    while (!done()) {
      if (escapes && peek() == '\\') {
        advance(2);
      } else if (multi && starts_with(triple)) {
        advance(3);
        // Up to two quotes may close the content just before the delimiter.
        for (int i = 0; i < 2 && peek() == quote; ++i) advance();
        return;
      } else if (!multi && (peek() == quote || peek() == '\n')) {
        if (peek() == quote) advance();
        return;
      } else {
        advance();
      }
    }
  }

 private:
  std::string_view text_;
  std::size_t pos_ = 0;
  toml::source_index line_ = 1, column_ = 1;
};

}  // namespace

std::optional<toml::source_position> find_deep_key(std::string_view text, std::size_t limit) {
  Scanner s(text);
  std::size_t base = 0;           // depth of the current [table] header
  std::size_t level = 0;          // depth at which the key being read starts
  std::size_t dots = 0;           // dots since the last key boundary
  std::vector<std::size_t> open;  // `level` at each open inline table or array
  bool line_start = true, header = false;
  while (!s.done()) {
    char c = s.peek();
    if (c == '"' || c == '\'') {
      s.skip_string();
      line_start = false;
      continue;
    }
    if (c == '#') {
      s.skip_comment();
      continue;
    }
    switch (c) {
      case '.':
        if (level + ++dots > limit) return s.place();
        break;
      case '=':
        level += dots;
        dots = 0;
        break;
      case '[':
      case '{':
        if (open.empty() && (line_start || header)) {
          header = true;  // [table] or [[array of tables]]
          level = 0;
        } else {
          level += dots;
          open.push_back(level);
        }
        dots = 0;
        break;
      case ']':
      case '}':
        if (header && open.empty()) {
          header = false;
          base = level = dots;
        } else if (!open.empty()) {
          level = open.back();
          open.pop_back();
        }
        dots = 0;
        break;
      case ',':
        level = open.empty() ? base : open.back();
        dots = 0;
        break;
      case '\n':
        if (open.empty()) {
          level = base;
          dots = 0;
          line_start = true;
        }
        break;
      default:
        break;
    }
    if (c != ' ' && c != '\t' && c != '\r' && c != '\n') line_start = false;
    s.advance();
  }
  return std::nullopt;
}

}  // namespace ravlo::config
