#pragma once
// The request lines of a server on its standard input, a descriptor that stays open and is not
// ours: it is read as it is, its blocking mode belonging to the file description it shares with
// the parent.
#include <cstddef>
#include <optional>
#include <string>

#include "platform/stream_io.h"
#include "util/result.h"

namespace ravlo::server {

class InputLines {
 public:
  // What one read asks for, unless the line is longer.
  static constexpr std::size_t kBufferSize = platform::LineReader::kChunk;

  explicit InputLines(int fd) : reader_(platform::LineReader::borrowing(fd)) {}

  // The next line without its "\n" and a "\r" right before it; a last line without a line
  // feed is a line too. Nothing at the end of the stream. A line that is not valid UTF-8
  // fails with kNotUtf8, and a line too long for memory with kOutOfMemory once the rest of it
  // has been read past: the next call gives the line after either. A failed read fails with
  // the operating system's text.
  Result<std::optional<std::string>> next();

 private:
  platform::LineReader reader_;
};

}  // namespace ravlo::server
