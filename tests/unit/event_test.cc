/*
 * These tests cover the telemetry event's one-line JSON text. serialize_telemetry_event writes the
 * sixteen keys in field order, writes whole doubles with ".0", writes non-finite latency as null,
 * and leaves UTF-8 bytes raw. deserialize_telemetry_event accepts that object with extra keys of
 * any depth, or a positional array of up to sixteen values with missing trailing ones defaulted.
 * It rejects a missing type, a known key given twice, values of the wrong kind, and any text after
 * the value except white space. Lines in the writer's exact shape go through a quicker path, which
 * is tested here to agree with the strict reader.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "telemetry/event.h"

namespace ravlo::telemetry {
namespace {

// kExampleLine is exactly this event serialized.
TelemetryEvent example() {
  return {.type = "tool_call",
          .session_id = "cli",
          .start_time = "2025-03-01T09:15:02.512+00:00",
          .tool_name = "standard-distill:cli:run",
          .original_chars = 960,
          .final_chars = 240,
          .original_tokens = 240,
          .final_tokens = 60,
          .latency_ms = 87.5,
          .cache_hit = false,
          .platform = "Generic CLI",
          .agent = "Main",
          .pipe_name = "standard-distill",
          .tier = "tier",
          .reason = "",
          .timestamp = ""};
}

constexpr const char* kExampleLine =
    R"({"type":"tool_call","session_id":"cli","start_time":"2025-03-01T09:15:02.512+00:00",)"
    R"("tool_name":"standard-distill:cli:run","original_chars":960,"final_chars":240,)"
    R"("original_tokens":240,"final_tokens":60,"latency_ms":87.5,"cache_hit":false,)"
    R"("platform":"Generic CLI","agent":"Main","pipe_name":"standard-distill","tier":"tier",)"
    R"("reason":"","timestamp":""})";

// Events are compared through their serialized text, so every field counts.
void expect_same(const TelemetryEvent& a, const TelemetryEvent& b) {
  EXPECT_EQ(serialize_telemetry_event(a).value(), serialize_telemetry_event(b).value());
}

TEST(TelemetryEventText, WritesKeysInFieldOrder) {
  EXPECT_EQ(serialize_telemetry_event(example()).value(), kExampleLine);
}

TEST(TelemetryEventText, EscapesAndNumbers) {
  TelemetryEvent e = example();
  e.agent = "a\"b\\c\n\x01\xC3\xA9";
  e.latency_ms = 1534.0;
  e.cache_hit = true;
  // The largest unsigned 64-bit value is written in full and read back exactly.
  e.original_chars = UINT64_MAX;
  std::string line = serialize_telemetry_event(e).value();
  EXPECT_NE(line.find(R"("agent":"a\"b\\c\n\u0001)" "\xC3\xA9\""), std::string::npos) << line;
  EXPECT_NE(line.find(R"("latency_ms":1534.0,"cache_hit":true)"), std::string::npos) << line;
  EXPECT_NE(line.find(R"("original_chars":18446744073709551615,)"), std::string::npos) << line;
  expect_same(deserialize_telemetry_event(line).value(), e);
  // NaN and infinity both become null, which the reader rejects for latency_ms, so such events do
  // not round-trip.
  for (double v : {std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::infinity()}) {
    e.latency_ms = v;
    EXPECT_NE(serialize_telemetry_event(e).value().find(R"("latency_ms":null,)"), std::string::npos);
  }
}

TEST(TelemetryEventText, ReadsObjectAndArrayForms) {
  expect_same(deserialize_telemetry_event(kExampleLine).value(), example());
  // Leading and trailing blanks, including CR LF, are accepted.
  expect_same(deserialize_telemetry_event(std::string(" \t") + kExampleLine + "\r\n ").value(), example());

  // Only type is required; every other field takes its default.
  auto only_type = deserialize_telemetry_event(R"({"type":"fallback"})").value();
  expect_same(only_type, TelemetryEvent{.type = "fallback"});

  // Unknown keys are skipped whatever they hold; key matching is case-sensitive, so "Type" is
  // unknown. An integer 12 is accepted for a double.
  auto nested = deserialize_telemetry_event(
      R"({"extra":{"a":[1,{"b":null}]},"type":"t","Type":[],"latency_ms":12,"more":"x"})");
  ASSERT_TRUE(nested) << nested.error();
  EXPECT_EQ(nested->type, "t");
  EXPECT_EQ(nested->latency_ms, 12.0);

  // Array values fill fields in declaration order; the rest stay at zero or empty.
  auto array = deserialize_telemetry_event(R"(["tool_call","s"])").value();
  EXPECT_EQ(array.type, "tool_call");
  EXPECT_EQ(array.session_id, "s");
  EXPECT_EQ(array.original_chars, 0u);

  auto full = deserialize_telemetry_event(
      R"(["tool_call","cli","2025-03-01T09:15:02.512+00:00","standard-distill:cli:run",960,240,240,60,87.5,false,"Generic CLI","Main","standard-distill","tier","",""])");
  ASSERT_TRUE(full) << full.error();
  expect_same(*full, example());
}

TEST(TelemetryEventText, RejectsWhatDoesNotRead) {
  const char* bad[] = {
      R"({})",
      R"({"session_id":"s"})",                    // no type
      R"({"type":"a","type":"b"})",               // a known key twice
      R"({"type":"a","agent":"x","agent":"x"})",
      R"({"type":null})",
      R"({"type":"a","original_chars":-1})",
      R"({"type":"a","original_chars":5.0})",
      R"({"type":"a","final_chars":5e2})",
      R"({"type":"a","final_chars":18446744073709551616})",
      R"({"type":"a","agent":null})",
      R"({"type":"a","latency_ms":null})",
      R"({"type":"a","latency_ms":"1"})",
      R"({"type":"a","cache_hit":0})",
      R"({"type":"a","cache_hit":"true"})",
      R"({"type":"a"} {})",                       // something after the value
      R"({"type":"a"})" "x",
      R"({"type":"a",})",
      R"({"type":"a")",                           // half written
      R"([])",
      R"(["a","","","",0,0,0,0,0,false,"","","","","","",""])",  // a seventeenth value
      R"([1])",
      R"("tool_call")",
      R"(5)",
      R"(null)",
      "",
      "not json",
  };
  // Each text must fail to read, including empty and non-JSON input.
  for (const char* text : bad) EXPECT_FALSE(deserialize_telemetry_event(text)) << text;

  auto wrong_kind = deserialize_telemetry_event("null");
  ASSERT_FALSE(wrong_kind);
  // The error texts name the expected struct, the missing field or the duplicate field.
  EXPECT_NE(wrong_kind.error().find("struct TelemetryEvent"), std::string::npos) << wrong_kind.error();
  auto missing = deserialize_telemetry_event(R"({"agent":"x"})");
  ASSERT_FALSE(missing);
  EXPECT_NE(missing.error().find("missing field `type`"), std::string::npos) << missing.error();
  auto twice = deserialize_telemetry_event(R"({"type":"a","type":"b"})");
  ASSERT_FALSE(twice);
  EXPECT_NE(twice.error().find("duplicate field `type`"), std::string::npos) << twice.error();
}

// The example line with the value of `key` replaced by `token`: lines in the writer's own
// shape, which are read by a quicker path that must agree with the strict reader.
std::string example_with(const std::string& key, const std::string& token) {
  std::string line = kExampleLine;
  // The offset 3 skips the key's two quotes and the colon, so start lands on the value's first
  // character.
  std::size_t start = line.find("\"" + key + "\":") + key.size() + 3;
  // For a string value the search begins after its closing quote, so a comma inside it is not
  // taken as the end. For latency_ms the 87.5 spans from start up to the following comma.
  std::size_t end = line.find_first_of(",}", line[start] == '"' ? line.find('"', start + 1) : start);
  return line.replace(start, end - start, token);
}

TEST(TelemetryEventText, WriterShapedLinesWithUnusualValues) {
  struct Case {
    std::string key, token;
    std::optional<std::string> want;  // the value written back, or unreadable
  } cases[] = {
      {"original_chars", "0", "0"},
      {"original_chars", "01", std::nullopt},
      {"original_chars", "5.0", std::nullopt},
      {"original_chars", "5e2", std::nullopt},
      {"original_chars", "-1", std::nullopt},
      {"original_chars", "18446744073709551615", "18446744073709551615"},
      {"original_chars", "18446744073709551616", std::nullopt},
      {"latency_ms", "12", "12.0"},
      {"latency_ms", "1E2", "100.0"},
      {"latency_ms", "2.5e-1", "0.25"},
      {"latency_ms", "-3.5", "-3.5"},
      {"latency_ms", "-0", "-0.0"},
      {"latency_ms", "1e-400", "0.0"},
      {"latency_ms", "1e400", std::nullopt},
      {"latency_ms", "00.5", std::nullopt},
      {"latency_ms", "1.", std::nullopt},
      {"latency_ms", ".5", std::nullopt},
      {"latency_ms", "1e", std::nullopt},
      {"latency_ms", "null", std::nullopt},
      {"cache_hit", "true", "true"},
      {"cache_hit", "tru", std::nullopt},
      {"agent", R"("a\nb\u00e9")", R"("a\nb)" "\xC3\xA9\""},
      {"agent", "\"a\tb\"", std::nullopt},  // a raw control character
      {"agent", "\"a", std::nullopt},
      {"agent", " \"a\" ", "\"a\""},
  };
  // Each rewritten line must fail, or read and then serialize to the canonical value. For example,
  // "1E2" becomes "100.0", "1e-400" underflows to "0.0", "1e400" overflows and fails, and leading
  // zeros fail.
  for (const auto& c : cases) {
    std::string line = example_with(c.key, c.token);
    auto event = deserialize_telemetry_event(line);
    if (!c.want) {
      EXPECT_FALSE(event) << line;
      continue;
    }
    ASSERT_TRUE(event) << line << ": " << event.error();
    EXPECT_EQ(serialize_telemetry_event(*event).value(), example_with(c.key, *c.want)) << line;
  }
  // A stray brace or a second value after the object fails, while trailing white space is
  // accepted.
  EXPECT_FALSE(deserialize_telemetry_event(std::string(kExampleLine) + "}"));
  EXPECT_FALSE(deserialize_telemetry_event(std::string(kExampleLine) + ",{}"));
  EXPECT_TRUE(deserialize_telemetry_event(std::string(kExampleLine) + " "));
}

}  // namespace
}  // namespace ravlo::telemetry
