/*
 * Checks the stream I/O helpers on a nonblocking pipe: poll_timeout_ms, LineReader::read_line with
 * deadlines, and write_all's deadline and error reporting. SetUp gives each test a fresh pipe. put
 * writes into write_end, and a LineReader takes ownership of read_end. Failures carry an IoError
 * kind, kDeadline or kOs, and OS failures carry the strerror text.
 */
#include "platform/stream_io.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cstring>

#include "support/children.h"

namespace ravlo::platform {
namespace {

using namespace std::chrono_literals;
using ravlo::test::kHangGuard;

class StreamIoTest : public ravlo::test::ChildTest {
 protected:
  void SetUp() override {
    int ends[2];
    // Both ends are nonblocking, so a read from an empty pipe or a write into a full one returns
    // at once instead of blocking the test.
    ASSERT_EQ(::pipe2(ends, O_CLOEXEC | O_NONBLOCK), 0);
    read_end = Fd(ends[0]);
    write_end = Fd(ends[1]);
    ::fcntl(write_end.get(), F_SETPIPE_SZ, 1 << 20);  // room for a line longer than a read chunk
  }
  void put(std::string_view text) { ASSERT_TRUE(write_all(write_end.get(), text)); }
  Fd read_end, write_end;
};

TEST_F(StreamIoTest, PollTimeOutRoundsUp) {
  // nullopt maps to -1, which poll takes as waiting without limit; a deadline already passed maps
  // to 0, so poll returns at once.
  EXPECT_EQ(poll_timeout_ms(std::nullopt), -1);
  EXPECT_EQ(poll_timeout_ms(now_instant() - 1s), 0);
  // What was left when it looked, in whole milliseconds rounded up: bracketed by what was left
  // before and after, however long the call took.
  auto before = now_instant();
  // The deadline is 1500.5 ms ahead, so the result is at most ceil(1500.5) = 1501 and at least the
  // rounded-up time still left after the call.
  auto deadline = before + 1500ms + 500us;
  int ms = poll_timeout_ms(deadline);
  auto after = now_instant();
  EXPECT_GE(ms, std::chrono::ceil<std::chrono::milliseconds>(deadline - after).count());
  EXPECT_LE(ms, std::chrono::ceil<std::chrono::milliseconds>(deadline - before).count());
}

TEST_F(StreamIoTest, LinesThenTheRestThenEmptyAtEndOfStream) {
  std::string long_line(200000, 'x');
  // Each line comes back with its line feed, and the 200000-byte line needs several reads. After
  // the unterminated "last", end of stream gives "" on every later call.
  put("a\n\nbb\n" + long_line + "\nlast");
  // Closing the only write end is what lets the reader see end of stream.
  write_end.reset();
  LineReader reader(std::move(read_end));
  for (const std::string& expected :
       std::vector<std::string>{"a\n", "\n", "bb\n", long_line + "\n", "last", "", ""}) {
    auto line = reader.read_line(now_instant() + kHangGuard);
    ASSERT_TRUE(line) << line.error().message;
    EXPECT_EQ(*line, expected);
  }
}

TEST_F(StreamIoTest, DeadlineKeepsWhatWasReadForTheNextLine) {
  LineReader reader(std::move(read_end));
  put("par");
  // Only "par" has arrived and no line feed, so the 50 ms wait runs out with kDeadline.
  auto first = reader.read_line(now_instant() + 50ms);
  ASSERT_FALSE(first);
  EXPECT_EQ(first.error().kind, IoError::Kind::kDeadline);
  EXPECT_EQ(first.error().message, kDeadlinePassed);
  put("tial\nnext\n");
  EXPECT_EQ(reader.read_line(now_instant() - 1s), "partial\n");  // buffered: no wait needed
  // The line is already in the pipe, so waiting with no deadline returns at once.
  EXPECT_EQ(reader.read_line(std::nullopt), "next\n");
}

TEST_F(StreamIoTest, ReadErrorCarriesTheSystemText) {
  LineReader reader(Fd(::open("/proc/self/mem", O_RDONLY | O_CLOEXEC)));  // reading offset 0 fails
  auto line = reader.read_line(now_instant() + kHangGuard);
  ASSERT_FALSE(line);
  EXPECT_EQ(line.error().kind, IoError::Kind::kOs);
  EXPECT_EQ(line.error().message, std::strerror(EIO));
}

TEST_F(StreamIoTest, WriteWaitsForRoomUntilTheDeadline) {
  std::string big(2 << 20, 'w');  // more than the pipe holds, and nobody reads
  auto full = write_all(write_end.get(), big, now_instant() + 50ms);
  ASSERT_FALSE(full);
  EXPECT_EQ(full.error().kind, IoError::Kind::kDeadline);

  // With the read end closed, a write fails with EPIPE, reported as an OS error and not as a
  // deadline.
  read_end.reset();
  auto closed = write_all(write_end.get(), "x", std::nullopt);
  ASSERT_FALSE(closed);
  EXPECT_EQ(closed.error().kind, IoError::Kind::kOs);
  EXPECT_EQ(closed.error().message, std::strerror(EPIPE));
}

}  // namespace
}  // namespace ravlo::platform
