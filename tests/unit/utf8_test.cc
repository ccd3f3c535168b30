#include <gtest/gtest.h>

#include "util/utf8.h"

namespace ravlo::util {
namespace {

TEST(Utf8, ValidityAndLossyDecoding) {
  EXPECT_TRUE(is_valid_utf8("plain ascii"));
  EXPECT_TRUE(is_valid_utf8("caf\xC3\xA9 \xE2\x86\x92 \xF0\x9F\x93\x8A"));
  EXPECT_FALSE(is_valid_utf8("\xC0\xAF"));          // overlong
  EXPECT_FALSE(is_valid_utf8("\xED\xA0\x80"));      // surrogate
  EXPECT_FALSE(is_valid_utf8("\xF4\x90\x80\x80"));  // above U+10FFFF
  EXPECT_FALSE(is_valid_utf8("abc\xE2\x86"));       // truncated
  EXPECT_EQ(decode_lossy("a\xFF" "b"), "a\xEF\xBF\xBD" "b");
  // A truncated sequence is one replacement, then the next byte stands on its own.
  EXPECT_EQ(decode_lossy("\xE2\x86" "x"), "\xEF\xBF\xBD" "x");
  EXPECT_EQ(decode_lossy("\xF0\x9F\x93"), "\xEF\xBF\xBD");
}

// Every valid character cut anywhere is made whole again (not always as the same character);
// what is whole, or wrong rather than cut, gets nothing.
TEST(Utf8, CompletionOfACharacterCutInTwo) {
  for (std::string whole : {"\xC3\xA9", "\xE2\x82\xAC", "\xE0\xA4\x85", "\xED\x9F\xBF",
                            "\xF0\x9D\x84\x9E", "\xF4\x8F\xBF\xBF"}) {
    for (std::size_t cut = 1; cut < whole.size(); ++cut) {
      std::string start = "x" + whole.substr(0, cut);
      std::string added = utf8_completion(start);
      EXPECT_EQ(added.size(), whole.size() - cut) << whole << " cut at " << cut;
      EXPECT_TRUE(is_valid_utf8(start + added)) << whole << " cut at " << cut;
    }
  }
  for (std::string nothing : {"", "abc", "caf\xC3\xA9", "\x80", "\xFF", "\xC0", "\xE0\x80",
                              "a\xC3\xA9\x80", "\x80\x80\x80\x80"})
    EXPECT_EQ(utf8_completion(nothing), "") << nothing;
}

// However the buffer grows, checking it piece by piece gives the answer of one whole check.
TEST(Utf8, CheckedWhileGrowingAgreesWithAWholeCheck) {
  for (std::string text :
       {"caf\xC3\xA9 \xE2\x86\x92 \xF0\x9F\x93\x8A", "\xC0\xAF", "\xED\xA0\x80", "abc\xE2\x86",
        "a\x80" "b", "\xE2\x86\xE2\x86\x92", "\xF0\x9F\x93\x8A\x8A", "\xF8\x80\x80\x80\x80x",
        "\xF0\x9F\x93" "x"}) {
    bool whole = is_valid_utf8(text);
    Utf8Progress byte_by_byte;
    for (std::size_t i = 0; i <= text.size(); ++i) byte_by_byte.advance(text.substr(0, i));
    EXPECT_EQ(byte_by_byte.valid(text), whole) << text;
    for (std::size_t cut = 0; cut <= text.size(); ++cut) {
      Utf8Progress two_pieces;
      two_pieces.advance(text.substr(0, cut));
      EXPECT_EQ(two_pieces.valid(text), whole) << text << " cut at " << cut;
    }
  }
}

TEST(Utf8, BoundariesAndWhiteSpace) {
  std::string text = "ab\xE2\x86\x92";  // a, b, U+2192
  EXPECT_EQ(truncate_at_char_boundary(text, 4), "ab");
  EXPECT_EQ(truncate_at_char_boundary(text, 5), text);
  EXPECT_EQ(trim_unicode("\xE3\x80\x80 \t x y\n\xC2\xA0"), "x y");
  EXPECT_EQ(trim_unicode("   "), "");
  EXPECT_EQ(byte_offset_of_char(text, 3), 5u);
}

}  // namespace
}  // namespace ravlo::util
