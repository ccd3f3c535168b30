/*
 * Checks two server helpers against tables of inputs and expected outputs. line_window cuts a text
 * into a window of pieces split at line feeds and takes optional start and end numbers.
 * last_component takes the final component of a path as written, with no normalising.
 */
#include <gtest/gtest.h>

#include "server/file_tools.h"

namespace ravlo::server {
namespace {

// An absent start and end give the text back unchanged. Once a bound is given, the empty piece
// after a final line feed counts as a piece, so a window reaching it ends in an extra line feed.
TEST(LineWindow, PiecesBetweenLineFeeds) {
  using N = std::optional<std::uint64_t>;
  struct Case {
    std::string text;
    N start, end;
    std::string want;
  } cases[] = {
      {"a\nb\nc\n", 2, 2, "b\n"},
      {"a\nb\nc\n", 0, 1, "a\n"},
      {"a\nb\nc\n", {}, 99, "a\nb\nc\n\n"},  // the empty last piece, then the added line feed
      {"a\nb\nc\n", 4, {}, ""},
      {"a\nb\nc\n", 3, 2, ""},
      {"a\nb\nc\n", 3, {}, "c\n\n"},
      {"a\nb\nc\n", {}, {}, "a\nb\nc\n"},
      {"a\nb", 1, 2, "a\nb"},
      {"a\nb", 2, 99, "b"},
      {"a\r\nb\r\n", 1, 1, "a\r\n"},  // a carriage return stays in its piece
      {"", 1, 1, ""},
      {"\n\n", 2, 2, ""},  // an empty window adds nothing
      {"x\n", UINT64_MAX, UINT64_MAX, ""},
  };
  // A failure message names the text and both bounds, and an absent bound is printed as 0.
  for (const Case& c : cases)
    EXPECT_EQ(line_window(c.text, c.start, c.end), c.want)
        << c.text << " " << c.start.value_or(0) << ".." << c.end.value_or(0);
}

// Trailing slashes, a final "." and doubled slashes are read past to the last real name. "..",
// "/", ".", "" and "./" come back unchanged, and so does a path that ends in "..".
TEST(LastComponent, AsWritten) {
  struct Case {
    const char* path;
    const char* want;
  } cases[] = {
      {"notes/big.log", "big.log"}, {"big.log", "big.log"}, {"/a/b/", "b"},
      {"a/.", "a"},                 {"a//b", "b"},          {"a/../b", "b"},
      {"a/..", "a/.."},             {"..", ".."},           {"/", "/"},
      {".", "."},                   {"", ""},               {"./", "./"},
  };
  for (const Case& c : cases) EXPECT_EQ(last_component(c.path), c.want) << c.path;
}

}  // namespace
}  // namespace ravlo::server
