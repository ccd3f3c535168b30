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

#include "support/open_watch.h"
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

// Records what a watch of the storage is told.
struct SeenWatch final : FillWatch {
  const char* data = nullptr;
  std::size_t size = 0;
  int moves = 0;
  void filled(const char* d, std::size_t s) override {
    data = d;
    size = s;
  }
  void moving() override { ++moves; }
};

// A watch is told as the text fills, and stopped when the text is not handed back.
TEST(ReadText, WatchSeesTheTextFillAndIsStoppedWhenItIsNotHandedBack) {
  test::TempDir dir;
  std::string text(6u << 20, 'a');
  SeenWatch watch;
  auto read = read_text_file(dir.write("a.txt", text), &watch);
  ASSERT_TRUE(read.has_value());
  EXPECT_EQ(watch.data, read->data());
  EXPECT_EQ(watch.size, text.size());
  EXPECT_EQ(watch.moves, 0);
  SeenWatch refused;
  EXPECT_FALSE(read_text_file(dir.write("b.txt", text + "\xFF"), &refused).has_value());
  EXPECT_EQ(refused.moves, 1);
}

// An input without end (here /dev/zero) fills memory until it runs out: that is an error of
// the reading, not of the process.
TEST(ReadText, InputWithoutEndRunsOutOfMemoryAsAnError) {
  EXPECT_EQ(read_text_file("/dev/zero", nullptr, grow_within_8_mib).error(), kOutOfMemory);
  test::ScopedStdin stdin_from(::open("/dev/zero", O_RDONLY));
  EXPECT_EQ(read_stdin_text(nullptr, grow_within_8_mib).error(), kOutOfMemory);
}

// A fixed name opens only as a regular file, through a link only where links are followed;
// anything else fails at once, a FIFO without a writer included.
TEST(RegularFile, OnlyARegularFileOpens) {
  test::TempDir dir;
  const std::string d = dir.path(), file = dir.write("file", "text");
  std::filesystem::create_symlink(file, d + "/link");
  std::filesystem::create_symlink(d + "/none", d + "/dangling");
  ASSERT_EQ(::mkfifo((d + "/fifo").c_str(), 0600), 0);
  std::filesystem::create_symlink(d + "/fifo", d + "/fifo_link");
  const std::string opens, loop = os_error(ELOOP), other(kNotRegularFile);
  struct Case {
    std::string path, refused, followed;
  } cases[] = {
      {file, opens, opens},
      {d + "/link", loop, opens},
      {d + "/dangling", loop, os_error(ENOENT)},
      {d + "/fifo", other, other},
      {d + "/fifo_link", loop, other},
      {d, other, other},
      {"/dev/null", other, other},
  };
  test::OpenWatch watch;
  watch.add(d + "/fifo");
  for (const Case& c : cases)
    for (auto [last_link, want] :
         {std::pair{LastLink::refuse, c.refused}, std::pair{LastLink::follow, c.followed}}) {
      Result<Fd> fd = open_regular_file(c.path, O_RDONLY, last_link);
      EXPECT_EQ(fd ? opens : fd.error(), want)
          << c.path << (last_link == LastLink::refuse ? " refused" : " followed");
    }
  EXPECT_EQ(watch.opened(), std::vector<std::string>{});  // looked at, not opened
  Result<Fd> linked = open_regular_file(d + "/link", O_RDONLY, LastLink::follow);
  ASSERT_TRUE(linked);
  EXPECT_EQ(read_text_from(linked->get()), "text");
}

// A missing file is made where O_CREAT asks: never through a link where links are refused,
// at a dangling link's target where they are followed.
TEST(RegularFile, CreatesOnlyWhatIsMissing) {
  test::TempDir dir;
  const std::string d = dir.path();
  std::filesystem::create_symlink(d + "/target", d + "/dangling");
  EXPECT_EQ(open_regular_file(d + "/dangling", O_WRONLY | O_CREAT, LastLink::refuse).error(),
            os_error(ELOOP));
  EXPECT_FALSE(std::filesystem::exists(d + "/target"));
  EXPECT_TRUE(open_regular_file(d + "/dangling", O_WRONLY | O_CREAT, LastLink::follow));
  EXPECT_TRUE(std::filesystem::is_regular_file(d + "/target"));
  EXPECT_TRUE(open_regular_file(d + "/new", O_WRONLY | O_CREAT, LastLink::refuse));
  EXPECT_TRUE(std::filesystem::is_regular_file(d + "/new"));
  EXPECT_EQ(open_regular_file(d + "/none", O_RDONLY, LastLink::refuse).error(), os_error(ENOENT));
}

// Where only a trusted owner's file is taken, another user's is refused, through a link too.
TEST(RegularFile, TrustedOwnerOnly) {
  if (::geteuid() != 0) GTEST_SKIP() << "only root can make a file of another user";
  test::TempDir dir;
  const std::string theirs = dir.write("theirs", "x"), mine = dir.write("mine", "x");
  ASSERT_EQ(::chown(theirs.c_str(), 65534, 65534), 0);
  std::filesystem::create_symlink(theirs, dir.path("link"));
  EXPECT_TRUE(open_regular_file(mine, O_RDONLY, LastLink::follow, Owner::trusted));
  EXPECT_TRUE(open_regular_file(theirs, O_RDONLY, LastLink::follow, Owner::anyone));
  for (const std::string& path : {theirs, dir.path("link")})
    EXPECT_EQ(open_regular_file(path, O_RDONLY, LastLink::follow, Owner::trusted).error(),
              untrusted_owner_text(65534))
        << path;
  test::ScopedEnv sudo("SUDO_UID", "65534");  // root through sudo, run by that user
  EXPECT_TRUE(open_regular_file(theirs, O_RDONLY, LastLink::follow, Owner::trusted));
}

// A checked write replaces a longer content whole, and cuts nothing it has not checked.
TEST(RegularFile, WriteReplacesOnlyARegularFile) {
  test::TempDir dir;
  const std::string d = dir.path(), file = dir.write("file", "a longer old content");
  ASSERT_TRUE(write_regular_file(file, "new", LastLink::refuse));
  EXPECT_EQ(test::read_all(file), "new");
  ASSERT_TRUE(write_regular_file(d + "/created", "made", LastLink::refuse));
  EXPECT_EQ(test::read_all(d + "/created"), "made");

  std::filesystem::create_symlink(file, d + "/link");
  EXPECT_EQ(write_regular_file(d + "/link", "x", LastLink::refuse).error(), os_error(ELOOP));
  EXPECT_EQ(test::read_all(file), "new");
  ASSERT_EQ(::mkfifo((d + "/fifo").c_str(), 0600), 0);
  Fd reader(::open((d + "/fifo").c_str(), O_RDONLY | O_NONBLOCK));
  EXPECT_EQ(write_regular_file(d + "/fifo", "x", LastLink::follow).error(), kNotRegularFile);
  char byte = 0;
  EXPECT_LE(::read(reader.get(), &byte, 1), 0);  // nothing came, though someone reads
}

}  // namespace
}  // namespace ravlo::platform
