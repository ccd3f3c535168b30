#include "platform/expiry_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string_view>
#include <utility>

#include "platform/child_groups.h"
#include "platform/fs.h"
#include "platform/reach.h"
#include "platform/signal_slots.h"
#include "platform/stream_io.h"

namespace ravlo::platform {
namespace {

// One run keeps one such file at a time.
constinit SignalSlots<ExpiryFile::Entry, 16> tracked;

// `value` in decimal at `out` (room for 20 digits and a sign); the count of characters.
// Async-signal-safe.
std::size_t decimal(std::int64_t value, char* out) {
  char reversed[20];
  std::size_t n = 0;
  std::uint64_t rest = value < 0 ? 0 - static_cast<std::uint64_t>(value) : value;
  do reversed[n++] = static_cast<char>('0' + rest % 10);
  while ((rest /= 10) != 0);
  std::size_t length = 0;
  if (value < 0) out[length++] = '-';
  while (n > 0) out[length++] = reversed[--n];
  return length;
}

// Async-signal-safe.
void set_to_present(const ExpiryFile::Entry& entry) {
  char now[sizeof entry.held + 1];
  ssize_t n = ::pread(entry.fd, now, sizeof now, 0);
  if (n != static_cast<ssize_t>(entry.length) || std::memcmp(now, entry.held, entry.length) != 0)
    return;
  timespec present{};
  if (::clock_gettime(CLOCK_REALTIME, &present) != 0) return;
  std::size_t length = decimal(present.tv_sec, now);
  if (::ftruncate(entry.fd, 0) != 0) return;
  [[maybe_unused]] ssize_t written = ::pwrite(entry.fd, now, length, 0);
}

}  // namespace

Result<std::unique_ptr<ExpiryFile>> ExpiryFile::write(const From& from, std::string_view name,
                                                      std::int64_t until) {
  EndingSignalsBlocked blocked;  // tracked from the moment it holds `until`
  Reaching<Fd> fd = open_or_make(from, name, O_RDWR, kOurs);
  if (!fd) return fail(describe(fd.error()));
  // Ours is written by us alone, though made so by another umask before.
  struct stat st {};
  if (::fstat(fd->get(), &st) == 0 && (st.st_mode & (S_IWGRP | S_IWOTH)) != 0)
    (void)::fchmod(fd->get(), st.st_mode & 07755);
  std::unique_ptr<ExpiryFile> file(new ExpiryFile);
  file->entry_.length = decimal(until, file->entry_.held);
  if (::ftruncate(fd->get(), 0) != 0) return fail(os_error(errno));
  if (auto written = write_all(fd->get(), {file->entry_.held, file->entry_.length}); !written)
    return fail(written.error().message);
  file->fd_ = std::move(*fd);
  file->entry_.fd = file->fd_.get();
  file->slot_ = tracked.put(&file->entry_);
  return file;
}

ExpiryFile::~ExpiryFile() { expire(); }

void ExpiryFile::expire() {
  if (std::exchange(expired_, true)) return;
  set_to_present(entry_);
  tracked.take(slot_, &entry_);  // after: an ending signal meanwhile expires it too
}

void expire_tracked_files() { tracked.take_all(set_to_present); }

}  // namespace ravlo::platform
