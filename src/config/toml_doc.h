#pragma once
// A TOML document's text, kept beside its parsed tree so that errors can be reported the way
// the user sees the document: place, the offending line underlined, then the message.
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include <toml++/toml.h>

#include "util/result.h"

namespace ravlo::config {

class TomlDoc {
 public:
  explicit TomlDoc(std::string_view text);

  // "TOML parse error at line L, column C", the line with '^' under `where`, the message,
  // and a final line feed. Columns count characters, from 1.
  std::string error(const toml::source_region& where, std::string_view message) const;

  // The text of the document that `where` covers (empty when it is not known).
  std::string_view source_text(const toml::source_region& where) const;

  // Parses the whole text; syntax errors (repeated keys included) come back as reports.
  Result<toml::table> parse() const;

 private:
  std::string_view line(std::size_t number) const;  // from 1, without its line break
  std::size_t offset(const toml::source_position& at) const;

  std::string_view text_;
  std::vector<std::size_t> line_starts_;
};

}  // namespace ravlo::config
