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
