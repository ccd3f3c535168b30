#include "platform/fs.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <new>
#include <thread>
#include <utility>

#include "support/sandbox.h"

namespace ravlo::platform {
namespace {

// Memory that runs out once a buffer would hold more than 8 MiB.
void grow_within_8_mib(std::string& buffer, std::size_t capacity) {
  if (capacity > (8u << 20)) throw std::bad_alloc();
  reserve_text(buffer, capacity);
}

// Texts larger than one read, with a character split across the reads' boundaries.
TEST(ReadText, LargeFilesAndPipesComeWholeAndChecked) {
  std::string text = std::string((4u << 20) - 1, 'a') + "\xC3\xA9" + std::string(5u << 20, 'b');
  test::TempDir dir;
  EXPECT_TRUE(read_text_file(dir.write("big.txt", text)) == text);
  EXPECT_EQ(read_text_file(dir.write("bad.txt", text + "\xC3")).error(), kNotUtf8);

  int ends[2];
  ASSERT_EQ(::pipe(ends), 0);
  std::jthread writer([&] {
    for (std::string_view rest = text; !rest.empty();) {
      ssize_t n = ::write(ends[1], rest.data(), rest.size());
      if (n <= 0) break;
      rest.remove_prefix(static_cast<std::size_t>(n));
    }
    ::close(ends[1]);
  });
  test::ScopedStdin stdin_from(ends[0]);
  EXPECT_TRUE(read_stdin_text() == text);
}

// An input without end (here /dev/zero) fills memory until it runs out: that is an error of
// the reading, not of the process.
TEST(ReadText, InputWithoutEndRunsOutOfMemoryAsAnError) {
  EXPECT_EQ(read_text_file("/dev/zero", grow_within_8_mib).error(), kOutOfMemory);
  test::ScopedStdin stdin_from(::open("/dev/zero", O_RDONLY));
  EXPECT_EQ(read_stdin_text(grow_within_8_mib).error(), kOutOfMemory);
}

}  // namespace
}  // namespace ravlo::platform
