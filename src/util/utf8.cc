/*
 * Checks and repairs UTF-8 by hand. `sequence_at` tests one character against the well-formed byte
 * ranges, which rejects overlong forms, surrogates and values past U+10FFFF. `ascii_run` skips
 * plain ASCII eight bytes at a time. The validity check and lossy decoding are built on both of
 * these, and the white-space helpers on `sequence_at`. `Utf8Progress` keeps how far a growing
 * buffer has been checked and whether a fault was seen, so each call checks only the new bytes.
 * The boundary helpers step over continuation bytes (10xxxxxx) and assume valid input.
 */
#include "util/utf8.h"

#include <cstdint>
#include <cstring>

namespace ravlo::util {
namespace {

// Length of the valid UTF-8 sequence at `pos`, or 0 when the bytes there are not one.
// On 0, `*bad` receives the length of the maximal invalid subpart (at least 1).
std::size_t sequence_at(std::string_view s, std::size_t pos, std::size_t* bad) {
  auto byte = [&](std::size_t i) { return static_cast<unsigned char>(s[i]); };
  unsigned char b0 = byte(pos);
  std::size_t need;
  // lo and hi bound only the second byte. They are narrowed for the leads whose first continuation
  // byte decides whether the value is overlong, a surrogate or too large.
  unsigned char lo = 0x80, hi = 0xBF;
  if (b0 < 0x80) return 1;
  // Leads C0 and C1 could only encode overlong two-byte forms, so two-byte leads start at C2.
  if (b0 >= 0xC2 && b0 <= 0xDF) need = 1;
  else if (b0 >= 0xE0 && b0 <= 0xEF) {
    need = 2;
    // E0 needs A0 or more (else overlong) and ED at most 9F (else a surrogate). Likewise F0 needs
    // 90 or more and F4 at most 8F (else past U+10FFFF).
    if (b0 == 0xE0) lo = 0xA0;
    if (b0 == 0xED) hi = 0x9F;
  } else if (b0 >= 0xF0 && b0 <= 0xF4) {
    need = 3;
    if (b0 == 0xF0) lo = 0x90;
    if (b0 == 0xF4) hi = 0x8F;
  } else {
    *bad = 1;
    return 0;
  }
  for (std::size_t k = 1; k <= need; ++k) {
    // Running out of bytes counts as invalid. Here bad = k counts the lead plus the continuations
    // that matched, so a lone E2 82 at the end gives bad 2.
    if (pos + k >= s.size()) {
      *bad = k;
      return 0;
    }
    unsigned char b = byte(pos + k);
    unsigned char l = k == 1 ? lo : 0x80, h = k == 1 ? hi : 0xBF;
    // A mismatch at the k-th byte also sets bad = k, so the offending byte starts the next scan.
    if (b < l || b > h) {
      *bad = k;
      return 0;
    }
  }
  return need + 1;
}

std::size_t ascii_run(std::string_view s, std::size_t pos) {
  std::size_t start = pos;
  // memcpy avoids an unaligned load. Any byte with its top bit set stops the fast loop, and the
  // byte loop below then finds exactly where it is.
  while (pos + 8 <= s.size()) {
    std::uint64_t chunk;
    std::memcpy(&chunk, s.data() + pos, 8);
    if (chunk & 0x8080808080808080ULL) break;
    pos += 8;
  }
  while (pos < s.size() && static_cast<unsigned char>(s[pos]) < 0x80) ++pos;
  return pos - start;
}

// Only called with a length that sequence_at accepted, so the masks need no further checks.
char32_t decode_at(std::string_view s, std::size_t pos, std::size_t len) {
  auto b = [&](std::size_t i) { return static_cast<char32_t>(static_cast<unsigned char>(s[pos + i])); };
  switch (len) {
    case 1: return b(0);
    case 2: return ((b(0) & 0x1F) << 6) | (b(1) & 0x3F);
    case 3: return ((b(0) & 0x0F) << 12) | ((b(1) & 0x3F) << 6) | (b(2) & 0x3F);
    default: return ((b(0) & 0x07) << 18) | ((b(1) & 0x3F) << 12) | ((b(2) & 0x3F) << 6) | (b(3) & 0x3F);
  }
}

bool is_white_space(char32_t c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F ||
         c == 0x205F || c == 0x3000;
}

}  // namespace

std::size_t utf8_sequence_at(std::string_view bytes, std::size_t pos) {
  std::size_t bad = 0;
  return sequence_at(bytes, pos, &bad);
}

bool is_valid_utf8(std::string_view s) {
  std::size_t pos = 0, bad = 0;
  while (pos < s.size()) {
    pos += ascii_run(s, pos);
    if (pos >= s.size()) break;
    std::size_t len = sequence_at(s, pos, &bad);
    if (len == 0) return false;
    pos += len;
  }
  return true;
}

void Utf8Progress::advance(std::string_view bytes) {
  // Stop before a last character that is still incomplete: its lead byte is among the last
  // three, and it needs more bytes than there are. (Anything else malformed there fails the
  // check now or later; splitting at a lead byte is exact for valid text.)
  std::size_t end = bytes.size();
  // The condition back <= end - checked_ keeps the look-back inside the unchecked part. Example: a
  // buffer ending in E2 82. Back 1 is a continuation byte; back 2 finds lead E2 of length 3, which
  // is more than 2. So end moves back 2, and those two bytes wait for the next call.
  for (std::size_t back = 1; back <= 3 && back <= end - checked_; ++back) {
    auto byte = static_cast<unsigned char>(bytes[end - back]);
    if ((byte & 0xC0) == 0x80) continue;
    std::size_t length = byte >= 0xF0 ? 4 : byte >= 0xE0 ? 3 : byte >= 0xC0 ? 2 : 1;
    if (length > back) end -= back;
    break;
  }
  // Once invalid, nothing more is checked, and checked_ is not moved either.
  if (invalid_ || end <= checked_) return;
  invalid_ = !is_valid_utf8(bytes.substr(checked_, end - checked_));
  checked_ = end;
}

bool Utf8Progress::valid(std::string_view bytes) {
  // Checks whatever advance left behind, a held-back tail included, so a last character that was
  // cut short fails here.
  if (!invalid_ && checked_ < bytes.size())
    invalid_ = !is_valid_utf8(bytes.substr(checked_));
  checked_ = bytes.size();
  return !invalid_;
}

std::string decode_lossy(std::string_view s) {
  // Valid input is copied whole, without the per-character loop.
  if (is_valid_utf8(s)) return std::string(s);
  std::string out;
  out.reserve(s.size() + 16);
  std::size_t pos = 0, bad = 0;
  while (pos < s.size()) {
    std::size_t run = ascii_run(s, pos);
    out.append(s.substr(pos, run));
    pos += run;
    if (pos >= s.size()) break;
    std::size_t len = sequence_at(s, pos, &bad);
    if (len) {
      out.append(s.substr(pos, len));
      pos += len;
    } else {
      out.append("\xEF\xBF\xBD");
      // Skips the maximal invalid subpart, so E2 82 41 gives one U+FFFD (EF BF BD) and then A.
      pos += bad;
    }
  }
  return out;
}

std::string_view truncate_at_char_boundary(std::string_view text, std::size_t max_bytes) {
  if (text.size() <= max_bytes) return text;
  std::size_t end = max_bytes;
  while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) --end;
  return text.substr(0, end);
}

std::string utf8_completion(std::string_view bytes) {
  auto byte = [&](std::size_t i) { return static_cast<unsigned char>(bytes[i]); };
  std::size_t lead = bytes.size();
  while (lead > 0 && bytes.size() - lead < 3 && (byte(lead - 1) & 0xC0) == 0x80) --lead;
  if (lead-- == 0 || byte(lead) < 0xC2 || byte(lead) > 0xF4) return {};
  std::string_view cut = bytes.substr(lead);
  std::size_t bad = 0;
  // The cut must fail only for lack of bytes: bad equal to its size means every byte present
  // matched. Example: E0 at the end gives bad 1, which equals the size, so the length is 3 and the
  // bytes A0 then 80 are added.
  if (sequence_at(cut, 0, &bad) != 0 || bad != cut.size()) return {};  // whole, or wrong
  unsigned char first = byte(lead);
  std::size_t length = first >= 0xF0 ? 4 : first >= 0xE0 ? 3 : 2;
  std::string added;
  for (std::size_t k = cut.size(); k < length; ++k) {
    // The lowest byte allowed at each position, so the completion forms the smallest valid
    // character.
    unsigned char lowest = k == 1 && first == 0xE0 ? 0xA0 : k == 1 && first == 0xF0 ? 0x90 : 0x80;
    added.push_back(static_cast<char>(lowest));
  }
  return added;
}

std::size_t white_space_length_at(std::string_view text, std::size_t pos) {
  std::size_t bad = 0, len = sequence_at(text, pos, &bad);
  if (len == 0) return 0;
  return is_white_space(decode_at(text, pos, len)) ? len : 0;
}

std::string_view trim_unicode(std::string_view text) {
  std::size_t begin = 0;
  while (begin < text.size()) {
    std::size_t len = white_space_length_at(text, begin);
    if (len == 0) break;
    begin += len;
  }
  std::size_t end = text.size();
  while (end > begin) {
    std::size_t start = end - 1;
    while (start > begin && (static_cast<unsigned char>(text[start]) & 0xC0) == 0x80) --start;
    std::size_t len = white_space_length_at(text, start);
    if (len == 0 || start + len != end) break;
    end = start;
  }
  return text.substr(begin, end - begin);
}

std::size_t byte_offset_of_char(std::string_view text, std::size_t count) {
  std::size_t pos = 0;
  for (; count > 0 && pos < text.size(); --count) {
    // Each step passes one lead byte and then its continuations. When count exceeds the characters
    // present, the loop stops at text.size().
    ++pos;
    while (pos < text.size() && (static_cast<unsigned char>(text[pos]) & 0xC0) == 0x80) ++pos;
  }
  return pos;
}

}  // namespace ravlo::util
