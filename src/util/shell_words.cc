/*
 * Splits a command string into words in one left-to-right scan. The scan holds the current word in
 * `word` and whether one has begun in `in_word`. Each blank, and the end of input, closes the word
 * through `end_word`. Quotes and backslashes only append to the current word, so quoted and
 * unquoted pieces that touch form one word: a'b c'"d" gives the single word "ab cd". An unclosed
 * quote or a trailing backslash returns the one parse error text.
 */
#include "util/shell_words.h"

namespace ravlo::util {
namespace {

constexpr std::string_view kParseError = "Failed to parse command string";

bool is_blank(char c) { return c == ' ' || c == '\t' || c == '\n'; }

bool escapable_in_double_quotes(char c) { return c == '\\' || c == '"' || c == '$' || c == '`'; }

}  // namespace

Result<std::vector<std::string>> split_shell_words(std::string_view text) {
  std::vector<std::string> words;
  std::string word;
  bool in_word = false;  // a word has begun (it may still be empty: '')
  std::size_t i = 0;
  // A word is pushed only once one has begun, so a run of blanks adds nothing, while '' still
  // yields one empty word.
  auto end_word = [&] {
    if (in_word) words.push_back(std::move(word));
    word.clear();
    in_word = false;
  };

  while (i < text.size()) {
    char c = text[i++];
    if (is_blank(c)) {
      end_word();
    } else if (c == '#' && !in_word) {
      while (i < text.size() && text[i] != '\n') ++i;
    } else if (c == '\\') {
      // A backslash as the last byte has nothing to escape, so it fails instead of being kept.
      if (i == text.size()) return fail(std::string(kParseError));
      char next = text[i++];
      if (next == '\n') continue;  // line continuation
      word += next;
      in_word = true;
    } else if (c == '\'') {
      // Single quotes have no escapes: the word takes every byte up to the next quote, line feeds
      // included.
      auto close = text.find('\'', i);
      if (close == std::string_view::npos) return fail(std::string(kParseError));
      word.append(text.substr(i, close - i));
      i = close + 1;
      in_word = true;
    } else if (c == '"') {
      for (;;) {
        if (i == text.size()) return fail(std::string(kParseError));
        char q = text[i++];
        if (q == '"') break;
        if (q != '\\') {
          word += q;
          continue;
        }
        if (i == text.size()) return fail(std::string(kParseError));
        char next = text[i++];
        if (next == '\n') continue;
        // Inside double quotes a backslash before any other character stays in the word, so "\q"
        // gives backslash and q, while "\$" gives just $.
        if (!escapable_in_double_quotes(next)) word += '\\';
        word += next;
      }
      in_word = true;
    } else {
      word += c;
      in_word = true;
    }
  }
  end_word();
  return words;
}

}  // namespace ravlo::util
