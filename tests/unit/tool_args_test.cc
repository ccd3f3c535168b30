/*
 * Checks the readers that pull typed arguments out of a tool call's JSON, feeding each case
 * through json::parse so that values such as 5 and 5.0 arrive as the server would receive them.
 */
#include <gtest/gtest.h>

#include "json/reader.h"
#include "server/tool_args.h"

namespace ravlo::server {
namespace {

// Arguments as a client sends them, through the same reader the server uses.
nlohmann::json args(std::string_view text) { return json::parse(text).value(); }

// Only a bare integer from 0 to UINT64_MAX passes: 18446744073709551616 is one past 64 bits, and
// 5.0 and 1e2 are refused though their value is whole, so the reader goes by how the number was
// written; a non-object document such as [5] or null gives nullopt.
TEST(ToolArgs, CountIsANonNegativeIntegerWrittenPlain) {
  struct Case {
    const char* json;
    std::optional<std::uint64_t> want;
  } cases[] = {
      {R"({"n":5})", 5},
      {R"({"n":0})", 0},
      {R"({"n":18446744073709551615})", UINT64_MAX},
      {R"({"n":18446744073709551616})", std::nullopt},  // past 64 bits
      {R"({"n":-1})", std::nullopt},
      {R"({"n":5.0})", std::nullopt},
      {R"({"n":2.5})", std::nullopt},
      {R"({"n":1e2})", std::nullopt},
      {R"({"n":"2"})", std::nullopt},
      {R"({"n":true})", std::nullopt},
      {R"({"n":null})", std::nullopt},
      {R"({})", std::nullopt},
      {R"([5])", std::nullopt},
      {R"(null)", std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(count_arg(args(c.json), "n"), c.want) << c.json;
}

// string_arg tells an empty string apart from a non-string value, while text_arg folds a
// non-string, a missing key and even a null document into ""; flag_arg is true only for JSON true,
// not "true" or 1, and number_arg takes integers and fractions alike but no string.
TEST(ToolArgs, TextFlagAndNumber) {
  nlohmann::json a = args(R"({"s":"","t":"x","n":5,"f":true,"g":"true","h":1,"x":-0.5,"y":3})");
  EXPECT_EQ(string_arg(a, "s"), std::string());
  EXPECT_EQ(string_arg(a, "n"), std::nullopt);
  EXPECT_EQ(text_arg(a, "n"), "");
  EXPECT_EQ(text_arg(a, "missing"), "");
  EXPECT_EQ(text_arg(nullptr, "t"), "");
  EXPECT_EQ(take_text_arg(a, "t"), "x");
  EXPECT_TRUE(flag_arg(a, "f"));
  EXPECT_FALSE(flag_arg(a, "g"));
  EXPECT_FALSE(flag_arg(a, "h"));
  EXPECT_FALSE(flag_arg(a, "missing"));
  EXPECT_EQ(number_arg(a, "x"), -0.5);
  EXPECT_EQ(number_arg(a, "y"), 3.0);
  EXPECT_EQ(number_arg(a, "s"), std::nullopt);
}

}  // namespace
}  // namespace ravlo::server
