#include "cli/input.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include "support/run_binary.h"

namespace ravlo::cli {
namespace {

TEST(SliceLines, Windows) {
  struct Case {
    std::string text;
    std::optional<std::uint64_t> start, end;
    std::string expected;
  };
  const std::string abc = "a\nb\nc";
  const std::vector<Case> cases = {
      {abc, std::nullopt, std::nullopt, abc},
      {abc, 2, 3, "b\nc"},
      {abc, 2, 2, "b\n"},
      {abc, 3, std::nullopt, "c"},
      {abc, std::nullopt, 1, "a\n"},
      {abc, 0, 1, "a\n"},          // a start of 0 counts as 1
      {abc, 1, 0, ""},             // an end of 0
      {abc, 3, 2, ""},             // start after end
      {abc, 4, std::nullopt, ""},  // start past the last line
      {abc, 2, 99, "b\nc"},        // end past the last line
      {abc, UINT64_MAX, UINT64_MAX, ""},
      {"a\r\nb\r\n", 1, 1, "a\r\n"},  // a carriage return stays in its line
      {"a\n\nb\n", 2, 2, "\n"},       // an empty line is a line
      {"", 1, 5, ""},
      {"", std::nullopt, std::nullopt, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.text) + " " + ::testing::PrintToString(c.start) + " " +
                 ::testing::PrintToString(c.end));
    EXPECT_EQ(slice_lines(c.text, c.start, c.end), c.expected);
  }
}

TEST(RepairRelaxedJson, Cases) {
  struct Case {
    std::string text, expected;
  };
  const std::vector<Case> cases = {
      {"[{cmd: jq, args: ['.a']}]", R"([{"cmd": "jq", "args": [".a"]}])"},
      {R"([{"cmd": "jq", "args": [".a", 1, {"x": null}]}])",
       R"([{"cmd": "jq", "args": [".a", 1, {"x": null}]}])"},  // valid JSON is left alone
      {"[true, false, null, 5, -2.5, 1e3, +1, 1., .5, 1E-7]",
       "[true, false, null, 5, -2.5, 1e3, +1, 1., .5, 1E-7]"},
      {"[nan, inf, -Infinity, NaN, INF]", "[nan, inf, -Infinity, NaN, INF]"},
      {"[True, 1.2.3, ., 1e, e5, -, infinit]",
       R"(["True", "1.2.3", ".", "1e", "e5", "-", "infinit"])"},
      {R"([C:\dir\x])", R"(["C":"\\dir\\x"])"},  // a colon splits the word; backslashes doubled
      {R"(['say "hi"'])", R"(["say "hi""])"},    // a double quote inside single quotes stays
      {R"(['it\'s', "a\"b"])", R"(["it\'s", "a\"b"])"},  // escapes are copied as pairs
      {"['open", "[\"open"},                             // unterminated: copied to the end
      {"[\"open", "[\"open"},
      {"{a:\t b,\n c :d}", "{\"a\":\t \"b\",\n \"c\" :\"d\"}"},              // layout kept
      {"[caf\xC3\xA9\xE2\x80\x83x]", "[\"caf\xC3\xA9\"\xE2\x80\x83\"x\"]"},  // U+2003 is blank
      {"", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(repair_relaxed_json(c.text), c.expected);
  }
}

TEST(ReadInput, Files) {
  test::TempDir dir;
  EXPECT_EQ(read_input(dir.write("empty.txt", "")), std::string());
  std::string kept = "\xEF\xBB\xBFline\r\n  \n";
  EXPECT_EQ(read_input(dir.write("kept.txt", kept)), kept);  // no trimming, BOM and CR stay
  EXPECT_EQ(read_input(dir.path("missing.txt")).error(), "No such file or directory");
  EXPECT_EQ(read_input(dir.path()).error(), "Is a directory");
  EXPECT_EQ(read_input(dir.write("bad.txt", "ok\xFF")).error(),
            "stream did not contain valid UTF-8");
}

Result<std::string> read_stdin_fed_with(const std::string& bytes) {
  int fds[2];
  EXPECT_EQ(::pipe(fds), 0);
  EXPECT_EQ(::write(fds[1], bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
  ::close(fds[1]);
  test::ScopedStdin swap(fds[0]);
  return read_input(std::nullopt);
}

TEST(ReadInput, StandardInput) {
  EXPECT_EQ(read_stdin_fed_with("a\nb"), "a\nb");
  EXPECT_EQ(read_stdin_fed_with(""), "");
  EXPECT_EQ(read_stdin_fed_with("\xC3").error(), "stream did not contain valid UTF-8");
}

TEST(ReadInput, ClosedStandardInputIsEmpty) {
  test::ScopedStdin swap(::dup(STDIN_FILENO));
  ::close(STDIN_FILENO);
  EXPECT_EQ(read_input(std::nullopt), std::string());
}

TEST(ReadInput, TerminalIsNotWaitedOn) {
  int master = ::posix_openpt(O_RDWR | O_NOCTTY);
  if (master < 0 || ::grantpt(master) != 0 || ::unlockpt(master) != 0) GTEST_SKIP() << "no pty";
  int slave = ::open(::ptsname(master), O_RDWR | O_NOCTTY);
  ASSERT_GE(slave, 0);
  {
    test::ScopedStdin swap(slave);
    EXPECT_EQ(read_input(std::nullopt), std::string());  // would block if it read
  }
  ::close(master);
}

}  // namespace
}  // namespace ravlo::cli
