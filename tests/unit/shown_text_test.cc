#include "util/shown_text.h"

#include <gtest/gtest.h>

#include <string>

#include "support/run_binary.h"

namespace ravlo::util {
namespace {

TEST(ShownText, ControlCharactersAreEscapedAndNothingElse) {
  struct Case {
    std::string path, shown;
  } cases[] = {
      {"/tmp/p q;touch $HOME/x;#/pipes.json", "/tmp/p q;touch $HOME/x;#/pipes.json"},
      {"/tmp/caf\xC3\xA9/\xE2\x82\xAC", "/tmp/caf\xC3\xA9/\xE2\x82\xAC"},  // 0x82 inside a character
      {"a\nravlo: note: b", "a\\nravlo: note: b"},
      {"\x1b[31mred\t\r\x7f", "\\x1b[31mred\\t\\r\\x7f"},
      {"c1 \xC2\x9B" "31m", "c1 \\xc2\\x9b31m"},  // U+009B, the 8-bit CSI
      {"stray \x9B and \xFF", "stray \\x9b and \xFF"},  // no character: an 8-bit terminal's CSI
  };
  for (const Case& c : cases) EXPECT_EQ(shown_text(c.path), c.shown) << c.shown;
}

// A child's standard error is quoted by its end, starting on a character; what was left out is
// counted on a line of its own.
TEST(ShownText, QuotedStderrKeepsTheEnd) {
  const std::size_t most = kQuotedStderrBytes;
  const std::string euro = "\xE2\x82\xAC";
  struct Case {
    std::string err, quoted;
  } cases[] = {
      {"", ""},
      {"short\n", "short\n"},
      {std::string(most, 'a'), std::string(most, 'a')},
      {"b" + std::string(most, 'a'),
       "[1 bytes of standard error left out]\n" + std::string(most, 'a')},
      // The 8 KiB mark falls inside the euro sign: it is left out whole.
      {"bb" + euro + std::string(most - 2, 'a'),
       "[5 bytes of standard error left out]\n" + std::string(most - 2, 'a')},
      // The line cut by the mark is left out whole; a last line feed alone is no line.
      {"first\n" + std::string(most - 10, 'b') + "\nlast\n",
       "[6 bytes of standard error left out]\n" + std::string(most - 10, 'b') + "\nlast\n"},
      {std::string(most, 'x') + "\nlast\n",
       "[" + std::to_string(most + 1) + " bytes of standard error left out]\nlast\n"},
      {std::string(most, 'a') + "\n", "[1 bytes of standard error left out]\n" +
                                          std::string(most - 1, 'a') + "\n"},
  };
  for (const Case& c : cases) EXPECT_EQ(quoted_stderr(c.err), c.quoted) << c.err.size();
}

// Each word, given to a shell, names exactly the path it was made of.
TEST(ShownText, ShellWordsNameExactlyThePath) {
  struct Case {
    std::string path, word;
  } cases[] = {
      {"/tmp/a-b_c.d/+,:@%=/pipes.json", "/tmp/a-b_c.d/+,:@%=/pipes.json"},
      {"/tmp/p q;touch $HOME/PASTED;#/pipes.json", "'/tmp/p q;touch $HOME/PASTED;#/pipes.json'"},
      {"it's", "'it'\\''s'"},
      {"", "''"},
      {"a\nb\x1b" "1\\'", "$'a\\nb\\0331\\\\\\''"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(shell_word(c.path), c.word) << c.word;
    test::Invocation call{.args = {"-c", "printf %s " + shell_word(c.path)}, .program = "/bin/bash"};
    test::RunResult printed = test::run_binary(call);
    EXPECT_EQ(printed.status, 0) << printed.err;
    EXPECT_EQ(printed.out, c.path) << c.word;
  }
}

}  // namespace
}  // namespace ravlo::util
