#pragma once
// UTF-8 validity, lossy decoding and character boundaries.
#include <cstddef>
#include <string>
#include <string_view>

namespace ravlo::util {

bool is_valid_utf8(std::string_view bytes);

// The length of the valid UTF-8 sequence at `pos` (before the end), or 0 when the bytes there
// are not one.
std::size_t utf8_sequence_at(std::string_view bytes, std::size_t pos);

// The validity of a growing buffer, checked piece by piece while it grows (when its bytes are
// fresh in the cache), so that the final answer costs only the last piece.
class Utf8Progress {
 public:
  // Checks what `bytes`, the buffer so far, adds to the prefix seen before, up to its last
  // complete character.
  void advance(std::string_view bytes);
  // Whether the whole of `bytes`, the final buffer, is valid UTF-8.
  bool valid(std::string_view bytes);

 private:
  std::size_t checked_ = 0;  // always on a character boundary
  bool invalid_ = false;
};

// The bytes as text, each maximal invalid sequence replaced by U+FFFD.
std::string decode_lossy(std::string_view bytes);

// The longest prefix of `text` (valid UTF-8) that is at most `max_bytes` long and ends on a
// character boundary.
std::string_view truncate_at_char_boundary(std::string_view text, std::size_t max_bytes);

// The fewest bytes that make the last character of `bytes` whole, when `bytes` ends in the start
// of one (cut short); empty when it ends in a whole character or in bytes nothing can complete.
std::string utf8_completion(std::string_view bytes);

// Unicode White_Space, decoded from valid UTF-8 at `pos`; returns the byte length of the
// white-space character there, or 0.
std::size_t white_space_length_at(std::string_view text, std::size_t pos);

// `text` without leading and trailing Unicode white space.
std::string_view trim_unicode(std::string_view text);

// The number of characters (Unicode scalar values) in valid UTF-8 text, and the byte offset
// of the first `count` characters.
std::size_t byte_offset_of_char(std::string_view text, std::size_t count);

}  // namespace ravlo::util
