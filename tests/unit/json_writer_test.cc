#include "json/writer.h"

#include <cmath>
#include <limits>

#include <gtest/gtest.h>

#include "json/reader.h"

namespace ravlo::json {
namespace {

TEST(JsonWriter, FormatF64) {
  struct Case {
    double value;
    const char* text;
  };
  const Case cases[] = {
      {30, "30.0"},
      {1534, "1534.0"},
      {87.4321, "87.4321"},
      {0.1, "0.1"},
      {-2.5, "-2.5"},
      {0, "0.0"},
      {-0.0, "-0.0"},
      {1e-5, "0.00001"},
      {1.5e-7, "1.5e-7"},
      {1e-6, "1e-6"},
      {9999999999999998.0, "9999999999999998.0"},
      {1e16, "1e16"},
      {1e20, "1e20"},
      {123456789012345680000.0, "1.2345678901234568e20"},
      {5e-324, "5e-324"},
      {std::numeric_limits<double>::max(), "1.7976931348623157e308"},
      {std::nan(""), "null"},
      {-std::numeric_limits<double>::infinity(), "null"},
  };
  for (const auto& c : cases) EXPECT_EQ(format_f64(c.value), c.text) << c.text;
  // Whatever the layout, the text reads back as the same number.
  for (double v : {0.3, 2.0 / 3, 1e-300, 6.02214076e23, 123.456e-10}) {
    EXPECT_EQ(parse(format_f64(v))->get<double>(), v) << format_f64(v);
  }
}

TEST(JsonWriter, AppendQuoted) {
  std::string out = "x=";
  append_quoted(out,
                "a\"b\\c\b\f\n\r\t\x01\x1f\x7f caf\xC3\xA9 long enough to be scanned in chunks");
  EXPECT_EQ(out,
            "x=\"a\\\"b\\\\c\\b\\f\\n\\r\\t\\u0001\\u001f\x7f caf\xC3\xA9 long enough to be "
            "scanned in chunks\"");
  out.clear();
  append_quoted(out, "");
  EXPECT_EQ(out, "\"\"");
  // What it writes, the reader reads back.
  std::string all;
  for (int c = 1; c < 128; ++c) all += static_cast<char>(c);
  std::string quoted;
  append_quoted(quoted, all);
  EXPECT_EQ(parse(quoted)->get<std::string>(), all);
}


// In pieces, a text of several slices comes out as it does whole, a character or an escape cut
// by a slice's end included; a refused piece is the last one asked for.
TEST(JsonWriter, WriteQuotedInPieces) {
  const std::string text = std::string((1u << 20) - 1, 'a') + "\xC3\xA9" +
                           std::string((1u << 20) - 2, '\0') + "\"\n" + std::string(10, 'z');
  for (const std::string& t : {text, std::string()}) {
    std::string quoted;
    std::string piece;
    piece.reserve(quoted_piece_room(t.size()));
    const std::size_t room = piece.capacity();
    write_quoted(t, piece, [&](std::string_view p) {
      quoted += p;
      return true;
    });
    std::string expected;
    append_quoted(expected, t);
    EXPECT_EQ(quoted, expected);
    EXPECT_EQ(piece.capacity(), room);  // nothing allocated once it began
  }
  std::string piece;
  int asked = 0;
  write_quoted(text, piece, [&](std::string_view) { return ++asked < 2; });
  EXPECT_EQ(asked, 2);
}
TEST(JsonWriter, DumpsSortKeysAndReplaceBadUtf8) {
  Json value = {{"b", 1}, {"a", {1.5, nullptr, "\xFF"}}};
  EXPECT_EQ(dump_compact(value), "{\"a\":[1.5,null,\"\xEF\xBF\xBD\"],\"b\":1}");
  EXPECT_EQ(dump_pretty(value),
            "{\n  \"a\": [\n    1.5,\n    null,\n    \"\xEF\xBF\xBD\"\n  ],\n  \"b\": 1\n}");
}

// The compact text is the library's, byte for byte, whatever the value holds.
TEST(JsonWriter, CompactTextIsTheLibrarys) {
  std::string controls;
  for (int c = 0; c < 0x20; ++c) controls += static_cast<char>(c);
  const Json values[] = {
      nullptr, true, false, 0, -1, INT64_MIN, UINT64_MAX, 1.5, -0.0, 1e21, 1e-7, 100.0,
      std::numeric_limits<double>::infinity(), "", controls + "\"/\x7f caf\xC3\xA9 \xF0\x9F\x93\x8A",
      "bad \xC0\xAF and \xE2\x86", Json::array(), Json::object(),
      {{"z", {{"\xFFkey", {1, "two", {{"x", nullptr}}}}}}, {"a\n", Json::array({Json::object()})}},
  };
  for (const Json& value : values)
    EXPECT_EQ(dump_compact(value), value.dump(-1, ' ', false, Json::error_handler_t::replace));
}

}  // namespace
}  // namespace ravlo::json
