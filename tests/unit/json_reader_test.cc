/*
 * Tests the JSON reader in two ways: as a whole-document parser, and as a pull reader that record
 * code drives one token at a time. parse returns a value or an error text ending in a line and
 * column, and the tables pin both the wording and the place. A Reader walks one text, and each
 * call moves it forward: open_record, next_key, next_element, the typed reads, skip_value and
 * finish. read_mapping and read_config show how record code combines these calls, in keyed and
 * positional forms, with duplicate, missing and unknown fields.
 */
#include "json/reader.h"

#include <limits>
#include <string>
#include <type_traits>
#include <vector>

#include <gtest/gtest.h>

namespace ravlo::json {
namespace {

// Both outcomes are folded into one string, so a table can expect either a compact dump prefixed
// with "ok: " or the exact error text.
std::string parse_error(std::string_view text) {
  auto value = parse(text);
  return value ? "ok: " + value->dump() : value.error();
}

// One table row: the input text and the single string parse_error must give for it.
struct Case {
  std::string text;
  std::string expected;  // "ok: <compact dump>" or the whole error text
};

void expect_cases(const std::vector<Case>& cases) {
  for (const auto& c : cases) EXPECT_EQ(parse_error(c.text), c.expected) << "text: " << c.text;
}

TEST(JsonReader, SyntaxErrorsAndTheirPlaces) {
  expect_cases({
      {"", "EOF while parsing a value at line 1 column 0"},
      {"  \n ", "EOF while parsing a value at line 2 column 1"},
      {"{} x", "trailing characters at line 1 column 4"},
      {"1 2", "trailing characters at line 1 column 3"},
      {"x", "expected value at line 1 column 1"},
      {"[1,]", "trailing comma at line 1 column 4"},
      {"[1 2]", "expected `,` or `]` at line 1 column 4"},
      {"[", "EOF while parsing a list at line 1 column 1"},
      {"[1", "EOF while parsing a list at line 1 column 2"},
      {"[1,", "EOF while parsing a value at line 1 column 3"},
      {"[,1]", "expected value at line 1 column 2"},
      {"{", "EOF while parsing an object at line 1 column 1"},
      {"{1:2}", "key must be a string at line 1 column 2"},
      {"{\"a\" 1}", "expected `:` at line 1 column 6"},
      {"{\"a\"", "EOF while parsing an object at line 1 column 4"},
      {"{\"a\":1,}", "trailing comma at line 1 column 8"},
      {"{\"a\":1,2}", "key must be a string at line 1 column 8"},
      {"{\"a\":1,", "EOF while parsing a value at line 1 column 7"},
      {"{\"a\":1 \"b\"}", "expected `,` or `}` at line 1 column 8"},
      {"{\"a\":1", "EOF while parsing an object at line 1 column 6"},
      {"{\"a\":}", "expected value at line 1 column 6"},
  });
}

// Input cut off inside a literal or number is an EOF error, while a wrong character is placed
// where it stands. Any fraction or exponent makes a float, so "1E2" dumps as 100.0. "-0" keeps its
// sign as -0.0, and 1e-400 underflows to 0.0 where 1e400 is an error.
TEST(JsonReader, LiteralsAndNumbers) {
  expect_cases({
      {"[null,true,false]", "ok: [null,true,false]"},
      {"nul", "EOF while parsing a value at line 1 column 3"},
      {"nulx", "expected ident at line 1 column 4"},
      {"tx", "expected ident at line 1 column 2"},
      {"fals", "EOF while parsing a value at line 1 column 4"},
      {"01", "invalid number at line 1 column 2"},
      {"-", "invalid number at line 1 column 1"},
      {"-x", "invalid number at line 1 column 2"},
      {"1.", "EOF while parsing a value at line 1 column 2"},
      {"1.x", "invalid number at line 1 column 3"},
      {"1e", "EOF while parsing a value at line 1 column 2"},
      {"1e+", "EOF while parsing a value at line 1 column 3"},
      {"1e+x", "invalid number at line 1 column 4"},
      {"1E2", "ok: 100.0"},
      {"1e400", "number out of range at line 1 column 5"},
      {"[-1.5e400]", "number out of range at line 1 column 9"},
      {"1e-400", "ok: 0.0"},
      {"-0", "ok: -0.0"},
  });
  // Over- and underflow are told apart however the digits are spread around the point.
  std::string zeros(400, '0');
  // "1" with 400 zeros is 1e400, out of range, at column 401. "0." with 400 zeros and a 1 is
  // 1e-401. With e500 that becomes 1e99, and with e710 it becomes 1e309, past the largest double,
  // at column 407.
  expect_cases({
      {"1" + zeros, "number out of range at line 1 column 401"},
      {"0." + zeros + "1e500", "ok: 1e+99"},
      {"0." + zeros + "1e710", "number out of range at line 1 column 407"},
      {"-0." + zeros + "1", "ok: -0.0"},
  });
}

// An integer that fits 64 bits unsigned stays unsigned, and a negative one that fits 64 bits
// signed stays signed. One step beyond either bound becomes a float, as does anything with a point
// or an exponent.
TEST(JsonReader, NumberKindsAtTheBoundaries) {
  struct NumberCase {
    std::string text;
    Json::value_t kind;
  };
  std::vector<NumberCase> cases = {
      {"0", Json::value_t::number_unsigned},
      {"18446744073709551615", Json::value_t::number_unsigned},
      {"18446744073709551616", Json::value_t::number_float},
      {"-9223372036854775808", Json::value_t::number_integer},
      {"-9223372036854775809", Json::value_t::number_float},
      {"1.0", Json::value_t::number_float},
      {"1e2", Json::value_t::number_float},
  };
  for (const auto& c : cases) {
    auto value = parse(c.text);
    ASSERT_TRUE(value) << c.text;
    EXPECT_EQ(value->type(), c.kind) << c.text;
  }
  // The extreme integers must come back exactly, and 2^64 must come back as the float nearest to
  // it.
  EXPECT_EQ(parse("18446744073709551615")->get<std::uint64_t>(), UINT64_MAX);
  EXPECT_EQ(parse("-9223372036854775808")->get<std::int64_t>(), INT64_MIN);
  EXPECT_EQ(parse("18446744073709551616")->get<double>(), 18446744073709551616.0);
  // Correct rounding (a naive digit-by-digit conversion gets these wrong).
  EXPECT_EQ(parse("0.1")->get<double>(), 0.1);
  EXPECT_EQ(parse("2.2250738585072011e-308")->get<double>(), 2.2250738585072011e-308);
  // The largest finite double, written in full, must land on it and not overflow to an error.
  EXPECT_EQ(parse("1.7976931348623157e308")->get<double>(), std::numeric_limits<double>::max());
}

// Escapes decode to UTF-8, and an escaped NUL stays inside the string. A raw tab or line feed is a
// control character error, placed where it stands. A trail surrogate alone fails, and so does a
// lead one followed by anything but a trail escape. The place is the character that breaks the
// pair.
TEST(JsonReader, Strings) {
  expect_cases({
      {R"("a\"b\\c\/d\b\f\n\r\t")", R"(ok: "a\"b\\c/d\b\f\n\r\t")"},
      {R"("\u00e9\u20AC")", "ok: \"\xC3\xA9\xE2\x82\xAC\""},
      {R"("\ud83d\ude00")", "ok: \"\xF0\x9F\x98\x80\""},
      {R"("\u0000")", R"(ok: "\u0000")"},
      {"\"caf\xC3\xA9\"", "ok: \"caf\xC3\xA9\""},
      {"\"abc", "EOF while parsing a string at line 1 column 4"},
      {"\"ab\\", "EOF while parsing a string at line 1 column 4"},
      {"\"a\tb\"",
       "control character (\\u0000-\\u001F) found while parsing a string at line 1 column 3"},
      {"\"a\nb\"",
       "control character (\\u0000-\\u001F) found while parsing a string at line 2 column 0"},
      {R"("\x")", "invalid escape at line 1 column 3"},
      {R"("\u12g4")", "invalid escape at line 1 column 6"},
      {R"("\u12)", "EOF while parsing a string at line 1 column 5"},
      {R"("\udc00")", "lone leading surrogate in hex escape at line 1 column 7"},
      {R"("\ud800x")", "unexpected end of hex escape at line 1 column 8"},
      {R"("\ud800\n")", "unexpected end of hex escape at line 1 column 9"},
      {R"("\ud800\u0041")", "lone leading surrogate in hex escape at line 1 column 13"},
      {R"("\ud800)", "EOF while parsing a string at line 1 column 7"},
  });
}

// A peer's text takes a lone surrogate as U+FFFD: what it meant cannot be known, the rest can.
// A pair, and every other escape, reads as it does strictly.
TEST(JsonReader, LoneSurrogatesReplacedWhenAsked) {
  // U+FFFD as UTF-8 bytes, which replaces each lone surrogate.
  const std::string fffd = "\xEF\xBF\xBD";
  struct Case {
    std::string text, read;
  } cases[] = {
      {R"("\ud800")", fffd},
      {R"("\udc00")", fffd},
      {R"("a\ud800b")", "a" + fffd + "b"},
      {R"("\ud800\u0041")", fffd + "A"},
      {R"("\ud800\ud800\udc00")", fffd + "\xF0\x90\x80\x80"},
      {R"("\ud800\n")", fffd + "\n"},
      {R"("\ud83d\ude00")", "\xF0\x9F\x98\x80"},
      {R"("\udc00\ud83d\ude00")", fffd + "\xF0\x9F\x98\x80"},
  };
  // In replacing mode a lead surrogate followed by a second lead pairs with that second lead's
  // trail. skip_value with the same mode must accept every text that parsing accepts.
  for (const Case& c : cases) {
    auto value = parse_replacing_lone_surrogates(c.text);
    ASSERT_TRUE(value) << c.text << ": " << value.error();
    EXPECT_EQ(value->get<std::string>(), c.read) << c.text;
    Reader skipping(c.text, Surrogates::replace);
    EXPECT_TRUE(skipping.skip_value()) << c.text;
  }
  // Errors that are not about surrogates stay errors in replacing mode, with the same places as in
  // strict reading.
  EXPECT_EQ(parse_replacing_lone_surrogates(R"("\ud800\u12g4")").error(),
            "invalid escape at line 1 column 12");
  EXPECT_EQ(parse_replacing_lone_surrogates(R"("\ud800)").error(),
            "EOF while parsing a string at line 1 column 7");
}

// Each offset from 0 to 19 puts an escaped quote, and then a control byte, at every position of a
// 24-byte body. Bodies this long span several eight-byte chunks. The control byte's column is at +
// 2, because the opening quote is column 1: at 0 it reports column 2.
TEST(JsonReader, LongStringsCrossTheEightByteScan) {
  // Every special byte at every offset within and across the eight-byte chunks.
  for (std::size_t at = 0; at < 20; ++at) {
    std::string body(24, 'x');
    std::string quoted = body;
    quoted.insert(at, "\\\"");
    auto value = parse("\"" + quoted + "\"");
    ASSERT_TRUE(value) << at;
    std::string expected = body;
    expected.insert(at, "\"");
    EXPECT_EQ(value->get<std::string>(), expected);

    std::string control = body;
    control[at] = '\x1f';
    EXPECT_EQ(parse("\"" + control + "\"").error(),
              "control character (\\u0000-\\u001F) found while parsing a string at line 1 column " +
                  std::to_string(at + 2));
  }
  // DEL and multi-byte UTF-8 after a run of 17 bytes must be copied as they are, not taken for
  // control or special bytes.
  std::string high = "\"" + std::string(17, '\x7f') + "\xC3\xA9\"";  // DEL and UTF-8 are plain
  EXPECT_EQ(parse(high)->get<std::string>(), high.substr(1, high.size() - 2));
}

// A repeated key keeps its last value even when the type changes, and the dump lists keys in
// sorted order. Blanks, tabs and CR LF are read past around every token.
TEST(JsonReader, GenericValues) {
  expect_cases({
      {R"({"b":1,"a":[{}],"b":2})", R"(ok: {"a":[{}],"b":2})"},
      {" {\"a\" :\t[ 1 , 2 ] }\r\n", R"(ok: {"a":[1,2]})"},
      {R"({"k":{"x":1},"k":"s"})", R"(ok: {"k":"s"})"},
      {R"([[], {}, "", -5, 1.25])", R"(ok: [[],{},"",-5,1.25])"},
  });
}

// Only the reader's own limits are told apart from syntax errors.
TEST(JsonReader, ErrorsBeyondItsLimits) {
  // Nesting depth and numeric range count as the reader's own limits. EOF, a bad token or a lone
  // surrogate are syntax errors and must not count.
  EXPECT_TRUE(is_beyond_limits(parse(std::string(200, '[')).error()));
  EXPECT_TRUE(is_beyond_limits(parse(R"({"id":1e400})").error()));
  EXPECT_TRUE(is_beyond_limits(parse("-1e400").error()));
  for (const char* text : {"[", "{\"a\":}", "1e", "\"\\udc00\"", "nul"})
    EXPECT_FALSE(is_beyond_limits(parse(text).error())) << text;
}

// 127 nested arrays parse, and the 128th "[" fails at column 128. Each object level is 5
// characters, so the 128th "{" stands at 127 * 5 + 1 = 636.
TEST(JsonReader, NestingLimit) {
  std::string ok = std::string(127, '[') + std::string(127, ']');
  EXPECT_TRUE(parse(ok));
  EXPECT_EQ(parse(std::string(128, '[')).error(), "recursion limit exceeded at line 1 column 128");
  std::string objects;
  for (int i = 0; i < 128; ++i) objects += "{\"a\":";
  EXPECT_EQ(parse(objects).error(), "recursion limit exceeded at line 1 column 636");
  // Ten megabytes of brackets stop at the limit without exhausting the stack.
  EXPECT_EQ(parse(std::string(10 << 20, '[')).error(),
            "recursion limit exceeded at line 1 column 128");
  // Closed levels give their depth back.
  std::string siblings;
  // 300 siblings, each three levels deep, stay far under the limit only if every closed bracket
  // lowers the depth again.
  for (int i = 0; i < 300; ++i) siblings += "[[[]]],";
  EXPECT_TRUE(parse("[" + siblings + "1]"));

  // skip_value keeps the same depth limit and reports it at the same place as parse.
  Reader skipper(ok);
  EXPECT_TRUE(skipper.skip_value());
  std::string brackets(128, '[');
  Reader deep(brackets);
  EXPECT_EQ(deep.skip_value().error(), "recursion limit exceeded at line 1 column 128");
}

// 1e999 would be out of range for parse, but skip_value only checks the syntax. finish then
// rejects the "x" after the value.
TEST(JsonReader, SkipChecksSyntaxOnly) {
  Reader reader(R"([1e999, "\u00e9", {"a": [true]}] x)");
  EXPECT_TRUE(reader.skip_value());
  EXPECT_EQ(reader.finish().error(), "trailing characters at line 1 column 34");
  Reader bad(R"({"a": [1,]})");
  EXPECT_EQ(bad.skip_value().error(), "trailing comma at line 1 column 10");
}

// --- Typed reads ---

struct TypedCase {
  std::string text;
  std::string expected;
};

// Each case gets a fresh Reader over its own text, so no state carries from one row to the next.
template <class Read>
void expect_typed(const std::vector<TypedCase>& cases, Read read) {
  for (const auto& c : cases) {
    Reader reader(c.text);
    EXPECT_EQ(read(reader), c.expected) << "text: " << c.text;
  }
}

// A string result is shown raw. Any other type is wrapped in a Json and dumped, so 30 read as f64
// shows as 30.0.
template <class T>
std::string shown(const Result<T>& r) {
  if (!r) return r.error();
  if constexpr (std::is_same_v<T, std::string>) {
    return "ok: " + *r;
  } else {
    return "ok: " + Json(*r).dump();
  }
}

// A wrong kind is described by its kind and, for scalars, its value as written, placed at the
// token's last character. A syntax error in the token, such as "tru" or "1.x", is reported instead
// of the kind.
TEST(JsonReader, WrongKindsAreDescribed) {
  expect_typed(
      {
          {"null", "invalid type: null, expected a string at line 1 column 4"},
          {" true", "invalid type: boolean `true`, expected a string at line 1 column 5"},
          {"false", "invalid type: boolean `false`, expected a string at line 1 column 5"},
          {"5", "invalid type: integer `5`, expected a string at line 1 column 1"},
          {"-5", "invalid type: integer `-5`, expected a string at line 1 column 2"},
          {"1.5", "invalid type: floating point `1.5`, expected a string at line 1 column 3"},
          {"30.0", "invalid type: floating point `30.0`, expected a string at line 1 column 4"},
          {"1e20", "invalid type: floating point `1e20`, expected a string at line 1 column 4"},
          {"1.5e-7", "invalid type: floating point `1.5e-7`, expected a string at line 1 column 6"},
          {"  [1]", "invalid type: sequence, expected a string at line 1 column 2"},
          {"{}", "invalid type: map, expected a string at line 1 column 0"},
          {"\"x\"", "ok: x"},
          {"tru", "EOF while parsing a value at line 1 column 3"},
          {"1.x", "invalid number at line 1 column 3"},
          {"?", "expected value at line 1 column 1"},
          {"", "EOF while parsing a value at line 1 column 0"},
      },
      [](Reader& r) { return shown(r.string()); });
  expect_typed(
      {
          {R"("tab\there\u001b\u007f\u0085é")",
           R"(invalid type: string "tab\there\u{1b}\u{7f}\u{85}é", expected a boolean at line 1 column 31)"},
          {R"("q\"\\\r\n\u0000")",
           R"(invalid type: string "q\"\\\r\n\0", expected a boolean at line 1 column 17)"},
          {"true", "ok: true"},
      },
      [](Reader& r) { return shown(r.boolean()); });
}

// f64 accepts integers and widens them, but not a number in quotes. u64 calls a negative integer
// an invalid value but a float an invalid type. 2^64 arrives as a float and is shown in shortest
// form.
TEST(JsonReader, Numbers) {
  expect_typed(
      {
          {"30", "ok: 30.0"},
          {"-2", "ok: -2.0"},
          {"0.25", "ok: 0.25"},
          {"\"30\"", R"(invalid type: string "30", expected f64 at line 1 column 4)"},
      },
      [](Reader& r) { return shown(r.f64()); });
  expect_typed(
      {
          {"18446744073709551615", "ok: 18446744073709551615"},
          {"-1", "invalid value: integer `-1`, expected u64 at line 1 column 2"},
          {"1.5", "invalid type: floating point `1.5`, expected u64 at line 1 column 3"},
          {"18446744073709551616",
           "invalid type: floating point `1.8446744073709552e19`, expected u64 at line 1 column "
           "20"},
          {"true", "invalid type: boolean `true`, expected u64 at line 1 column 4"},
      },
      [](Reader& r) { return shown(r.u64()); });
}

// describe_value gives the same wording the typed reads use in their errors. Containers are named
// by kind only, without their contents.
TEST(JsonReader, DescribeValue) {
  EXPECT_EQ(describe_value(Json()), "null");
  EXPECT_EQ(describe_value(Json(false)), "boolean `false`");
  EXPECT_EQ(describe_value(Json(5u)), "integer `5`");
  EXPECT_EQ(describe_value(Json(-5)), "integer `-5`");
  EXPECT_EQ(describe_value(Json(0.5)), "floating point `0.5`");
  EXPECT_EQ(describe_value(Json("a\x01")), R"(string "a\u{1}")");
  EXPECT_EQ(describe_value(Json::array()), "sequence");
  EXPECT_EQ(describe_value(Json::object()), "map");
}

// --- Record reading, as the configuration readers drive it ---

// A two-field record {trigger, pipe}, both required, in keyed or positional form.
Result<std::pair<std::string, std::string>> read_mapping(Reader& r) {
  // open_record reports whether the record is written as an array (positional) or as an object
  // (keyed). A fields slot left empty marks a field not yet seen.
  auto positional = r.open_record("struct Mapping");
  if (!positional) return fail(positional.error());
  std::optional<std::string> fields[2];
  static constexpr const char* kNames[] = {"trigger", "pipe"};
  if (*positional) {
    for (int i = 0; i < 2; ++i) {
      auto more = r.next_element();
      if (!more) return fail(more.error());
      // Fewer than two elements give an error that counts the elements read: an empty array gives
      // length 0, and one element gives length 1.
      if (!*more) {
        return fail(r.record_error(
            "invalid length " + std::to_string(i) + ", expected struct Mapping with 2 elements",
            true));
      }
      auto s = r.string();
      if (!s) return fail(s.error());
      fields[i] = *s;
    }
    // After the second field, close_array is what rejects a third element, as trailing characters.
    if (auto ok = r.close_array(); !ok) return fail(ok.error());
  } else {
    for (;;) {
      auto key = r.next_key();
      if (!key) return fail(key.error());
      if (!*key) break;
      // A key other than the two field names is skipped whole, whatever value it holds.
      int index = **key == "trigger" ? 0 : **key == "pipe" ? 1 : -1;
      if (index < 0) {
        if (auto ok = r.skip_value(); !ok) return fail(ok.error());
        continue;
      }
      if (fields[index]) return fail(r.record_error("duplicate field `" + **key + "`", false));
      auto s = r.string();
      if (!s) return fail(s.error());
      fields[index] = *s;
    }
    // This check runs after next_key has reached the closing brace, so a missing field is placed
    // at the "}".
    for (int i = 0; i < 2; ++i) {
      if (!fields[i]) {
        return fail(r.record_error(std::string("missing field `") + kNames[i] + "`", false));
      }
    }
    if (auto ok = r.close_object(); !ok) return fail(ok.error());
  }
  return std::pair{*fields[0], *fields[1]};
}

// {"version": string, "mappings": [Mapping], "pipes": skipped}, keyed only.
std::string read_config(std::string_view text) {
  // The caller gets one string: the fields met, in order, or the first error text.
  Reader r(text);
  auto positional = r.open_record("struct Config");
  if (!positional) return positional.error();
  std::string seen;
  bool had_pipes = false;
  for (;;) {
    auto key = r.next_key();
    if (!key) return key.error();
    if (!*key) break;
    // pipes is skipped and never stored, so a flag is the only way a second pipes key can be
    // caught.
    if (**key == "pipes") {
      if (had_pipes) return r.record_error("duplicate field `pipes`", false);
      had_pipes = true;
      if (auto ok = r.skip_value(); !ok) return ok.error();
    } else if (**key == "version") {
      auto v = r.string();
      if (!v) return v.error();
      seen += "version=" + *v + ";";
    } else if (**key == "mappings") {
      // Each element of the mappings array goes to read_mapping, which reads it in either form.
      if (auto ok = r.open_array(); !ok) return ok.error();
      for (;;) {
        auto more = r.next_element();
        if (!more) return more.error();
        if (!*more) break;
        auto m = read_mapping(r);
        if (!m) return m.error();
        seen += m->first + "->" + m->second + ";";
      }
      if (auto ok = r.close_array(); !ok) return ok.error();
    } else {
      if (auto ok = r.skip_value(); !ok) return ok.error();
    }
  }
  // finish after the object turns anything left in the text into a trailing characters error.
  if (auto ok = r.close_object(); !ok) return ok.error();
  if (auto ok = r.finish(); !ok) return ok.error();
  return "ok: " + seen;
}

// A duplicate key is placed after the key and any blanks that follow it, before the colon: column
// 21, or 23 with two spaces. "Version" differs in case from "version", so it is skipped as an
// unknown key. An element that is neither form is described against struct Mapping.
TEST(JsonReader, RecordsPlaceTheirErrors) {
  std::vector<Case> cases = {
      {R"({"pipes": [], "pipes": []})", "duplicate field `pipes` at line 1 column 21"},
      {R"({"pipes": [], "pipes"  : []})", "duplicate field `pipes` at line 1 column 23"},
      {R"({"version": null})", "invalid type: null, expected a string at line 1 column 16"},
      {R"({"version": []})", "invalid type: sequence, expected a string at line 1 column 12"},
      {R"({"mappings": [["default"]]})",
       "invalid length 1, expected struct Mapping with 2 elements at line 1 column 25"},
      {R"({"mappings": [[]]})",
       "invalid length 0, expected struct Mapping with 2 elements at line 1 column 16"},
      {R"({"mappings": [["a", "b", "c"]]})", "trailing characters at line 1 column 26"},
      {R"({"mappings": [["a", "b",]]})", "trailing comma at line 1 column 25"},
      {R"({"mappings": [["a", "b"]]})", "ok: a->b;"},
      {R"({"mappings": [{"trigger": "default"}]})", "missing field `pipe` at line 1 column 36"},
      {R"({"mappings": [{ }]})", "missing field `trigger` at line 1 column 17"},
      {R"({"mappings": [{"pipe": "p", "x": [1], "trigger": "t"}]})", "ok: t->p;"},
      {R"({"mappings": [{"pipe": "p", "pipe": "q"}]})",
       "duplicate field `pipe` at line 1 column 34"},
      {R"({"mappings": ["default"]})",
       R"(invalid type: string "default", expected struct Mapping at line 1 column 23)"},
      {R"({"mappings": [{"pipe" "p"}]})", "expected `:` at line 1 column 23"},
      {R"({"mappings": [{"pipe": "p",}]})", "trailing comma at line 1 column 28"},
      {R"({"mappings": [{"trigger": "t", "pipe": "p"},]})", "trailing comma at line 1 column 45"},
      {R"({"mappings": [{"trigger": "t", "pipe": "p"} {}]})",
       "expected `,` or `]` at line 1 column 45"},
      {R"({"Version": 5, "version": "2"})", "ok: version=2;"},
      {"\"x\"", R"(invalid type: string "x", expected struct Config at line 1 column 3)"},
      {"", "EOF while parsing a value at line 1 column 0"},
      {"{} x", "trailing characters at line 1 column 4"},
      {"{\n  \"version\": 1\n}",
       "invalid type: integer `1`, expected a string at line 2 column 14"},
      {R"({"version": "1" "x": 1})", "expected `,` or `}` at line 1 column 17"},
  };
  for (const auto& c : cases) EXPECT_EQ(read_config(c.text), c.expected) << c.text;
}

// open_record counts toward the same depth as parse. next_element enters each level, and the 128th
// bracket fails at column 128.
TEST(JsonReader, RecordNestingCountsTowardTheLimit) {
  // 127 levels of records read; the 128th bracket fails where it stands.
  std::string text(128, '[');
  Reader r(text);
  for (int i = 0; i < 127; ++i) {
    ASSERT_TRUE(r.open_record("struct Node")) << i;
    ASSERT_TRUE(r.next_element());
  }
  EXPECT_EQ(r.open_record("struct Node").error(), "recursion limit exceeded at line 1 column 128");
}

// After next_key, peek has read past the colon and shows the value's first character. take_null
// consumes only a null; on 7 it returns false and leaves the number for describe_next.
TEST(JsonReader, PeekAndTakeNull) {
  Reader r(R"({"a" : null, "b": 7})");
  ASSERT_TRUE(r.open_object());
  EXPECT_EQ(**r.next_key(), "a");
  EXPECT_EQ(r.peek(), 'n');  // the ':' is read past
  EXPECT_EQ(r.take_null(), true);
  EXPECT_EQ(**r.next_key(), "b");
  EXPECT_EQ(r.take_null(), false);
  EXPECT_EQ(r.describe_next(), "integer `7`");
  // At the closing brace next_key gives no key, and close_object then consumes the brace. After
  // finish, peek has nothing left to show.
  EXPECT_EQ(r.next_key(), std::nullopt);
  EXPECT_TRUE(r.close_object());
  EXPECT_TRUE(r.finish());
  EXPECT_EQ(r.peek(), std::nullopt);

  Reader missing_colon(R"({"a" 1})");
  ASSERT_TRUE(missing_colon.open_object());
  ASSERT_TRUE(missing_colon.next_key());
  EXPECT_EQ(missing_colon.peek(), '1');
  // take_null checks for the colon as well, so a missing colon is an error there, not a false
  // result.
  EXPECT_EQ(missing_colon.take_null().error(), "expected `:` at line 1 column 6");
}

// value() builds the whole nested value under one key, where a repeated "a" keeps "y" and keys
// dump sorted. The reader then carries on with the next key in the same object.
TEST(JsonReader, ValueInsideARecord) {
  Reader r(R"({"args": {"z": [1, {"k": null}], "a": "x", "a": "y"}, "n": 1})");
  ASSERT_TRUE(r.open_object());
  ASSERT_EQ(**r.next_key(), "args");
  auto v = r.value();
  ASSERT_TRUE(v);
  EXPECT_EQ(v->dump(), R"({"a":"y","z":[1,{"k":null}]})");
  ASSERT_EQ(**r.next_key(), "n");
  EXPECT_EQ(r.u64(), 1u);
  EXPECT_EQ(r.next_key(), std::nullopt);
  EXPECT_TRUE(r.close_object());
}

}  // namespace
}  // namespace ravlo::json
