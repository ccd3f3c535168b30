/*
 * Checks substitute_vars_in_text and its forms for JSON values and argument lists. Each ${NAME} is
 * replaced from the given EnvMap or, failing that, from the process environment. Only a closed
 * ${...} with a non-empty name is a reference, and the name runs from "${" to the next "}" exactly
 * as written. A missing name makes the call fail with "Missing pipe variable: " and that name.
 */
#include "config/substitute.h"

#include <gtest/gtest.h>

#include "support/sandbox.h"

namespace ravlo::config {
namespace {

// R and D hold text that looks like a reference and a positional parameter, to show that values
// are inserted as plain text; E is empty.
const EnvMap kVars = {{"A", "x"}, {"B", "y"}, {"E", ""}, {"R", "${B}"}, {"D", "$1"}};

TEST(SubstituteText, ReplacesReferences) {
  struct Case {
    const char* text;
    const char* want;
  };
  // "$${A}" gives "$x" because only "${" opens a reference, so the first $ is plain text; "${}"
  // and the unclosed "${A" stay as written.
  const Case cases[] = {
      {"${A}-${B}", "x-y"},
      {"$${A}", "$x"},
      {"${A}}", "x}"},
      {"${A}${A}", "xx"},
      {"${}", "${}"},
      {"${}${A}", "${}x"},
      {"${A", "${A"},
      {"$A and {A}", "$A and {A}"},
      {"[${E}]", "[]"},
      {"${R}", "${B}"},  // values are not scanned again
      {"${D}", "$1"},
      {"no references at all", "no references at all"},
      {"", ""},
  };
  for (const auto& c : cases) {
    auto got = substitute_vars_in_text(c.text, kVars);
    ASSERT_TRUE(got) << c.text << ": " << got.error();
    EXPECT_EQ(*got, c.want) << c.text;
  }
}

TEST(SubstituteText, MissingNames) {
  test::ScopedEnv unset_x("RAVLO_T_X", std::nullopt), unset_y("RAVLO_T_Y", std::nullopt);
  struct Case {
    const char* text;
    const char* missing;
  };
  // When several names are missing, the error names the one that comes last in the text, so
  // ${RAVLO_T_X} is reported in the third case.
  const Case cases[] = {
      {"${RAVLO_T_X}", "RAVLO_T_X"},
      {"${RAVLO_T_X} and ${RAVLO_T_Y}", "RAVLO_T_Y"},  // the last missing name
      {"${RAVLO_T_Y} ${A} ${RAVLO_T_X} ${B}", "RAVLO_T_X"},
      {"${ A }", " A "},       // not trimmed
      {"${${A}}", "${A"},      // from the first "${" to the first "}"
      {"${line\nbreak}", "line\nbreak"},
  };
  for (const auto& c : cases) {
    auto got = substitute_vars_in_text(c.text, kVars);
    ASSERT_FALSE(got) << c.text;
    EXPECT_EQ(got.error(), std::string("Missing pipe variable: ") + c.missing);
  }
}

TEST(SubstituteText, MapBeforeEnvironment) {
  test::ScopedEnv path("RAVLO_T_PATH", "/from/env");
  // An environment value that is not valid UTF-8 is treated as missing.
  test::ScopedEnv bad("RAVLO_T_BAD", "\xFF");
  test::ScopedEnv eq("RAVLO_T_EQ", "B=x");  // its entry reads RAVLO_T_EQ=B=x
  EXPECT_EQ(substitute_vars_in_text("${RAVLO_T_PATH}", {}).value(), "/from/env");
  // An entry in the map wins over the environment variable of the same name.
  EXPECT_EQ(substitute_vars_in_text("${RAVLO_T_PATH}", {{"RAVLO_T_PATH", "mine"}}).value(), "mine");
  EXPECT_EQ(substitute_vars_in_text("${RAVLO_T_BAD}", {}).error(),
            "Missing pipe variable: RAVLO_T_BAD");
  // A name containing = does not match the entry RAVLO_T_EQ=B=x, even though the name is a prefix
  // of that entry.
  EXPECT_EQ(substitute_vars_in_text("${RAVLO_T_EQ=B}", {}).error(),
            "Missing pipe variable: RAVLO_T_EQ=B");
}

TEST(SubstituteValue, WalksStringsOnly) {
  auto value = nlohmann::json::parse(R"({"${A}": ["${A}", 1, true, null, 2.5, {"k": "${B}"}]})");
  auto got = substitute_vars_in_value(value, kVars);
  ASSERT_TRUE(got) << got.error();
  EXPECT_EQ(*got, nlohmann::json::parse(R"({"${A}": ["x", 1, true, null, 2.5, {"k": "y"}]})"));
  // Object keys keep ${A} because only string values are walked, and the result is a separate
  // value.
  EXPECT_EQ(value["${A}"][0], "${A}");  // the input is untouched
}

TEST(SubstituteValue, FirstFailureInOrder) {
  // nlohmann::json objects keep their keys sorted by default, so "a" is visited before "b" and
  // NO_A is the first failure, though it is written second.
  EXPECT_EQ(substitute_vars_in_value(nlohmann::json::parse(R"({"b": "${NO_B}", "a": "${NO_A}"})"),
                                     kVars)
                .error(),
            "Missing pipe variable: NO_A");
  EXPECT_EQ(substitute_vars_in_value(nlohmann::json::parse(R"(["${A}", "${NO_1}", "${NO_2}"])"),
                                     kVars)
                .error(),
            "Missing pipe variable: NO_1");
}

TEST(SubstituteArgs, KeepsOrderAndStopsAtFirstFailure) {
  EXPECT_EQ(substitute_vars_in_args({"${A}", "-", "${B}"}, kVars).value(),
            (std::vector<std::string>{"x", "-", "y"}));
  // Arguments stop at the first failure, NO_2, whereas within one text the last missing name is
  // reported.
  EXPECT_EQ(substitute_vars_in_args({"ok", "${NO_2}", "${NO_3}"}, kVars).error(),
            "Missing pipe variable: NO_2");
  // An empty argument list with an empty map succeeds with an empty list.
  EXPECT_TRUE(substitute_vars_in_args({}, {}).value().empty());
}

}  // namespace
}  // namespace ravlo::config
