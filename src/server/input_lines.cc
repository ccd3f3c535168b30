/*
 * Reads one request line at a time from a borrowed descriptor, strips its line ending, checks
 * UTF-8, and turns each failure into text.
 */
#include "server/input_lines.h"

#include <new>

#include "platform/fs.h"
#include "util/utf8.h"

namespace ravlo::server {

Result<std::optional<std::string>> InputLines::next() {
  platform::IoResult<std::string> line;
  try {
    line = reader_.read_line(std::nullopt);
  } catch (const std::bad_alloc&) {
    // The oversized line is read past, so the next call starts at the line after it.
    if (auto skipped = reader_.skip_line(std::nullopt); !skipped)
      return fail(skipped.error().message);
    return fail(std::string(platform::kOutOfMemory));
  }
  if (!line) return fail(line.error().message);
  if (line->empty()) return std::nullopt;
  if (line->back() == '\n') {
    line->pop_back();
    if (!line->empty() && line->back() == '\r') line->pop_back();
  }
  if (!util::is_valid_utf8(*line)) return fail(std::string(platform::kNotUtf8));
  return std::move(*line);
}

}  // namespace ravlo::server
