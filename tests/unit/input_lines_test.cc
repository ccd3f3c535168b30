#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include "platform/fd.h"
#include "platform/fs.h"
#include "server/input_lines.h"
#include "support/sandbox.h"

namespace ravlo::server {
namespace {

// Every line of `text` read from a file, then the reader's end or error; a line that is not
// UTF-8 is read past, and reading goes on.
std::vector<std::string> lines_of(const std::string& text) {
  test::TempDir tmp;
  platform::Fd fd(::open(tmp.write("in", text).c_str(), O_RDONLY));
  InputLines lines(fd.get());
  std::vector<std::string> out;
  for (;;) {
    Result<std::optional<std::string>> line = lines.next();
    if (!line) {
      out.push_back("error: " + line.error());
      if (line.error() == platform::kNotUtf8) continue;
      return out;
    }
    if (!*line) return out;
    out.push_back(std::move(**line));
  }
}

TEST(InputLines, BreaksAndLastLine) {
  using V = std::vector<std::string>;
  EXPECT_EQ(lines_of(""), V{});
  EXPECT_EQ(lines_of("a\nb\r\n\n  \nc"), (V{"a", "b", "", "  ", "c"}));
  EXPECT_EQ(lines_of("a\r"), V{"a\r"});  // a carriage return goes only before a line feed
  EXPECT_EQ(lines_of("a\r\r\n"), V{"a\r"});
  EXPECT_EQ(lines_of("a\n\xff\nb\n"), (V{"a", "error: stream did not contain valid UTF-8", "b"}));
  EXPECT_EQ(lines_of("a\xed\xa0\x80"), (V{"error: stream did not contain valid UTF-8"}));
}

TEST(InputLines, LinesAcrossAndBeyondTheBuffer) {
  const std::size_t buffer = InputLines::kBufferSize;
  const std::string longest(5 * buffer + 3, 'x');
  const std::string edge(buffer - 1, 'y');  // its line feed is the buffer's last byte
  EXPECT_EQ(lines_of(edge + "\n" + longest + "\r\nshort\n" + longest),
            (std::vector<std::string>{edge, longest, "short", longest}));
}

TEST(InputLines, ClosedDescriptorReadsAsEnd) {
  InputLines lines(-1);
  Result<std::optional<std::string>> line = lines.next();
  ASSERT_TRUE(line);
  EXPECT_FALSE(*line);
}

}  // namespace
}  // namespace ravlo::server
