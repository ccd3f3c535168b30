#include "platform/opened_entry.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>

#include "platform/fs.h"
#include "support/sandbox.h"

namespace ravlo::platform {
namespace {

namespace fs = std::filesystem;

TEST(OpenedEntry, HoldsWhatThePathNamesAndTellsWhereItIs) {
  test::TempDir dir;
  const std::string d = fs::canonical(dir.path()).string();
  dir.write("real/f.txt", "text\n");
  fs::create_symlink(d + "/real", d + "/linked");
  fs::create_symlink(d + "/real/f.txt", d + "/file_link");
  ASSERT_EQ(::mkfifo((d + "/fifo").c_str(), 0600), 0);

  Result<OpenedEntry> file = open_entry(d + "/linked/f.txt");  // a link before the last component
  ASSERT_TRUE(file) << file.error();
  EXPECT_EQ(file->kind, EntryKind::regular);
  EXPECT_EQ(file->size, 5u);
  EXPECT_EQ(file->real_path, d + "/real/f.txt");
  // Read from the entry that was held, though its name now leads elsewhere.
  fs::rename(d + "/real", d + "/moved");
  dir.write("real/f.txt", "other\n");
  Result<Fd> reading = open_for_reading(*file);
  ASSERT_TRUE(reading) << reading.error();
  EXPECT_EQ(read_text_from(reading->get()), "text\n");

  EXPECT_EQ(open_entry(d + "/file_link").error(), "Too many levels of symbolic links");
  EXPECT_EQ(open_entry(d + "/missing").error(), "No such file or directory");
  EXPECT_EQ(open_entry(d)->kind, EntryKind::directory);

  // No writer is waited for, neither to hold a named pipe nor to read it.
  Result<OpenedEntry> fifo = open_entry(d + "/fifo");
  ASSERT_TRUE(fifo) << fifo.error();
  EXPECT_EQ(fifo->kind, EntryKind::other);
  EXPECT_TRUE(open_for_reading(*fifo));
}

}  // namespace
}  // namespace ravlo::platform
