/*
 * Evaluates a node's condition by prefix: size predicates compare the byte length, artifact
 * predicates test the file system, and contains searches a leading character window; anything
 * unrecognised is reported and yields true.
 */
#include "orchestrator/condition.h"

#include <fmt/format.h>
#include <unistd.h>

#include <string>

#include "platform/fs.h"
#include "platform/stream_io.h"
#include "util/number.h"
#include "util/shown_text.h"
#include "util/utf8.h"

namespace ravlo::orchestrator {
namespace {

// Counted in characters and turned into a byte length by byte_offset_of_char before the text is
// sliced.
constexpr std::size_t kContainsWindowChars = 300;

// One pair of matching double or single quotes around the whole value is dropped.
std::string_view unquote(std::string_view value) {
  // "\"a.txt\"" becomes a.txt; a lone quote, or a mismatched pair such as "\"a'", stays as it is.
  if (value.size() >= 2 && value.front() == value.back() &&
      (value.front() == '"' || value.front() == '\''))
    return value.substr(1, value.size() - 2);
  return value;
}

std::string_view argument(std::string_view condition, std::string_view prefix) {
  // The argument is trimmed after the prefix, so "size:> 10" reads 10.
  return util::trim_unicode(condition.substr(prefix.size()));
}

// A path with a NUL byte names nothing the file system could hold.
bool entry_exists(std::string_view path) {
  return path.find('\0') == std::string_view::npos && platform::exists(std::string(path));
}

// Problems are reported and the node runs all the same.
bool warn(const std::string& line) {
  (void)platform::write_all(STDERR_FILENO, line);
  return true;
}

}  // namespace

bool evaluate_condition(std::string_view condition, std::string_view text) {
  condition = util::trim_unicode(condition);
  if (condition.empty()) return true;

  for (std::string_view prefix : {"size:>", "size:<"}) {
    if (!condition.starts_with(prefix)) continue;
    auto limit = util::parse_u64_strict(argument(condition, prefix));
    if (!limit)
      return warn(
          fmt::format("[Morvane] Malformed size predicate: {}\n", util::shown_text(condition)));
    // For example, "size:>5" against a 5-byte text is false: both comparisons are strict.
    return prefix.back() == '>' ? text.size() > *limit : text.size() < *limit;
  }
  for (std::string_view prefix : {"artifact:missing:", "artifact:exists:"}) {
    if (!condition.starts_with(prefix)) continue;
    // Trimming comes before unquoting, so quotes keep a path's leading or trailing blanks.
    bool present = entry_exists(unquote(argument(condition, prefix)));
    return prefix == "artifact:exists:" ? present : !present;
  }
  if (std::string_view prefix = "contains:"; condition.starts_with(prefix)) {
    // A text shorter than the window is searched whole, because substr clamps the count.
    auto window = text.substr(0, util::byte_offset_of_char(text, kContainsWindowChars));
    return window.find(unquote(argument(condition, prefix))) != std::string_view::npos;
  }
  return warn(
      fmt::format("[Morvane] Unknown condition predicate: {}\n", util::shown_text(condition)));
}

}  // namespace ravlo::orchestrator
