/*
 * Checks split_shell_words, which splits a command string into words under shell quoting rules but
 * expands nothing, so $, ;, | and & stay literal text. An unclosed quote or a trailing backslash
 * makes it fail with one fixed message.
 */
#include "util/shell_words.h"

#include <gtest/gtest.h>

namespace ravlo::util {
namespace {

using Words = std::vector<std::string>;

TEST(ShellWords, SplitsAndQuotes) {
  struct Case {
    std::string text;
    Words words;
  };
  // Inside double quotes a backslash is dropped only before \, ", $, ` and a line feed, and is
  // kept before n or a; # starts a comment only at the start of a word.
  const Case cases[] = {
      {"", {}},
      {" \t\n ", {}},
      {"python3  -u\tserver.py\n", {"python3", "-u", "server.py"}},
      {"a'b c'd", {"ab cd"}},
      {"'' \"\"", {"", ""}},
      {R"('a\b "c" $d')", {R"(a\b "c" $d)"}},
      {R"("\\ \" \$ \` \n \a")", {R"(\ " $ ` \n \a)"}},
      {"\"one\\\ntwo\"", {"onetwo"}},
      {R"(a\ b \'c\" \#d)", {"a b", "'c\"", "#d"}},
      {"one\\\ntwo \\\nthree", {"onetwo", "three"}},
      {"run # the rest is a comment 'unclosed\nnext", {"run", "next"}},
      {"#only a comment", {}},
      {"a#b c", {"a#b", "c"}},
      {"'#' x", {"#", "x"}},
      {"${HOME} $(rm -rf /) ; | &", {"${HOME}", "$(rm", "-rf", "/)", ";", "|", "&"}},
  };
  for (const auto& c : cases) {
    auto words = split_shell_words(c.text);
    ASSERT_TRUE(words) << c.text;
    EXPECT_EQ(*words, c.words) << c.text;
  }
}

TEST(ShellWords, RejectsUnclosedQuotesAndTrailingBackslash) {
  // "\"a\\\"" ends in an escaped quote, so the double quote it opens is never closed.
  for (std::string text :
       {"'open", "say \"open", "\"ends in escape\\", "trailing\\", "\\", "\"a\\\""}) {
    auto words = split_shell_words(text);
    ASSERT_FALSE(words) << text;
    EXPECT_EQ(words.error(), "Failed to parse command string") << text;
  }
}

}  // namespace
}  // namespace ravlo::util
