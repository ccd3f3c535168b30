#pragma once
// Finding the bytes a JSON string cannot hold as they are: '"', '\' and control characters
// below 0x20. Eight bytes at a time, since strings of megabytes pass through here.
#include <bit>
#include <cstdint>
#include <cstring>

namespace ravlo::json::detail {

inline bool is_string_special(unsigned char c) { return c == '"' || c == '\\' || c < 0x20; }

// The first special byte in [p, end), or end.
inline const char* find_string_special(const char* p, const char* end) {
  if constexpr (std::endian::native == std::endian::little) {
    constexpr std::uint64_t ones = 0x0101010101010101ULL;
    constexpr std::uint64_t highs = 0x8080808080808080ULL;
    while (end - p >= 8) {
      std::uint64_t word;
      std::memcpy(&word, p, 8);
      std::uint64_t quote = word ^ (ones * '"');
      std::uint64_t backslash = word ^ (ones * '\\');
      // A byte's high bit is set for a zero byte (or a byte below 0x20); borrows only run
      // upward from a real match, so the lowest flagged byte is the first match.
      std::uint64_t found = ((quote - ones) & ~quote) | ((backslash - ones) & ~backslash) |
                            ((word - ones * 0x20) & ~word);
      found &= highs;
      if (found) return p + std::countr_zero(found) / 8;
      p += 8;
    }
  }
  while (p != end && !is_string_special(static_cast<unsigned char>(*p))) ++p;
  return p;
}

// The closing '"' of a string whose body starts at p (escapes passed over), or end.
inline const char* find_string_end(const char* p, const char* end) {
  for (;;) {
    p = find_string_special(p, end);
    if (p == end || *p == '"') return p;
    p += *p == '\\' && end - p > 1 ? 2 : 1;
  }
}

}  // namespace ravlo::json::detail
