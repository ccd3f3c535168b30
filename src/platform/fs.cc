#include "platform/fs.h"

#include <dirent.h>
#include <fcntl.h>
#include <limits.h>
#include <pwd.h>
#include <sys/auxv.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/sysinfo.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <optional>
#include <stdexcept>
#include <vector>

#include "platform/buffer.h"
#include "platform/env.h"
#include "platform/fd.h"
#include "platform/prefault.h"
#include "platform/stream_io.h"
#include "util/utf8.h"

namespace ravlo::platform {

std::string os_error(int errnum) { return std::strerror(errnum); }

namespace {

// Standard input of unknown size gets this much address space at once, touched only as it
// fills: no copying as it grows, unless it grows beyond.
constexpr std::size_t kUnsizedRoom = 1u << 30;
constexpr std::size_t kFirstRoom = 64u << 10;  // when even that cannot be had
// Read at a time, and checked as UTF-8 while still in the cache.
constexpr std::size_t kPiece = 4u << 20;
// A large input from a pipe moves through a wider one: fewer wake-ups for both sides.
constexpr int kWidePipe = 1 << 20;

// Room for what the descriptor will give: a regular file's size and one byte, for the read
// that finds the end. True when that size is known.
bool reserve_for(int fd, std::string& data, GrowBuffer grow) {
  struct stat st {};
  if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode)) {
    grow(data, static_cast<std::size_t>(st.st_size) + 1);
    return true;
  }
  try {
    grow(data, kUnsizedRoom);
  } catch (const std::bad_alloc&) {
    grow(data, kFirstRoom);
  }
  return false;
}

// Whether the machine's memory (RAM and swap) could hold a buffer of `capacity` bytes beside
// the one of `old` bytes that it replaces. Beyond that, growing would only wake the kernel's
// out-of-memory killer.
bool could_hold(std::size_t old, std::size_t capacity) {
  struct sysinfo info {};
  if (::sysinfo(&info) != 0) return true;
  auto total = (static_cast<unsigned __int128>(info.totalram) + info.totalswap) * info.mem_unit;
  return static_cast<unsigned __int128>(old) + capacity <= total;
}

Result<std::string> read_all(int fd, GrowBuffer grow) {
  std::string data;
  bool sized = reserve_for(fd, data, grow);
  // A large file's storage is faulted in beside the reading (a reservation for standard input
  // is not: it may stay mostly unused).
  std::optional<Prefault> prefault;  // after `data`: stopped before it is freed
  if (sized && data.capacity() >= kHugeBuffer) prefault.emplace(data.data(), data.capacity());
  util::Utf8Progress utf8;
  bool widened = false;
  for (;;) {
    if (data.size() == data.capacity()) {
      if (!could_hold(data.capacity(), 2 * data.capacity())) return fail(std::string(kOutOfMemory));
      prefault.reset();
      grow(data, 2 * data.capacity());
    }
    std::size_t size = data.size(), room = std::min(data.capacity() - size, kPiece);
    ssize_t n = 0;
    int read_errno = 0;
    data.resize_and_overwrite(size + room, [&](char* bytes, std::size_t) {
      n = ::read(fd, bytes + size, room);
      read_errno = errno;
      return size + static_cast<std::size_t>(n > 0 ? n : 0);
    });
    if (n < 0 && read_errno == EINTR) continue;
    if (n < 0) return fail(os_error(read_errno));
    if (n == 0) break;
    utf8.advance(data);
    if (prefault) prefault->filled(data.data(), data.size());
    if (!widened && data.size() >= kPiece) {
      widened = true;
      ::fcntl(fd, F_SETPIPE_SZ, kWidePipe);  // fails harmlessly on anything but a pipe
    }
  }
  if (!utf8.valid(data)) return fail(std::string(kNotUtf8));
  return data;
}

// Reads the descriptor's text to its end, in one pass into storage that grows in few steps.
Result<std::string> read_to_end(int fd, GrowBuffer grow) {
  try {
    return read_all(fd, grow);
  } catch (const std::bad_alloc&) {
    return fail(std::string(kOutOfMemory));
  } catch (const std::length_error&) {
    return fail(std::string(kOutOfMemory));
  }
}

}  // namespace

Result<std::string> read_text_file(const std::string& path, GrowBuffer grow) {
  Fd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (!fd) return fail(os_error(errno));
  return read_to_end(fd.get(), grow);
}

Result<std::string> read_text_from(int fd) { return read_to_end(fd, reserve_text); }

Result<std::string> read_short_text_from(int fd, std::size_t most) {
  struct stat st {};
  if (::fstat(fd, &st) != 0) return fail(os_error(errno));
  if (static_cast<std::uint64_t>(st.st_size) > most) return fail(std::string(kTooLong));
  std::string data(most + 1, '\0');  // one more, to see a file that grew meanwhile
  std::size_t size = 0;
  while (size < data.size()) {
    auto n = read_some(fd, data.data() + size, data.size() - size);
    if (!n) return fail(n.error().message);
    if (*n == 0) break;
    size += *n;
  }
  if (size > most) return fail(std::string(kTooLong));
  data.resize(size);
  if (!util::is_valid_utf8(data)) return fail(std::string(kNotUtf8));
  return data;
}

Result<std::string> read_stdin_text(GrowBuffer grow) {
  // A closed standard input reads as an empty one, as a pipe whose writer is gone would.
  if (::fcntl(STDIN_FILENO, F_GETFD) < 0 && errno == EBADF) return std::string();
  return read_to_end(STDIN_FILENO, grow);
}

Result<void> write_file(const PathAt& at, std::string_view data, bool append) {
  int flags = O_WRONLY | O_CREAT | O_CLOEXEC | (append ? O_APPEND : O_TRUNC);
  Fd fd(::openat(at.folder, at.path.c_str(), flags, 0666));
  if (!fd) return fail(os_error(errno));
  if (auto written = write_all(fd.get(), data); !written) return fail(written.error().message);
  return {};
}

namespace {

ssize_t write_once(int fd, std::string_view data) {
  ssize_t n;
  do n = ::write(fd, data.data(), data.size());
  while (n < 0 && errno == EINTR);
  return n;
}

// False only when the byte before the `written` bytes just appended is known and is not a line
// feed. Appends to one file never overlap, so that byte is the end of a finished earlier one.
bool follows_a_line_end(int fd, std::size_t written) {
  off_t start = ::lseek(fd, 0, SEEK_CUR) - static_cast<off_t>(written);
  char before = '\n';
  if (start > 0) (void)::pread(fd, &before, 1, start - 1);
  return before == '\n';
}

// A line cut short is ended at once where that can be written: the rest of a character cut in
// two, then a line feed, so that the file stays UTF-8 and the next line starts a line.
Result<void> append_once(int fd, std::string_view line) {
  ssize_t n = write_once(fd, line);
  if (n < 0) return fail(os_error(errno));
  auto written = static_cast<std::size_t>(n);
  if (written == line.size()) return {};
  if (written > 0) {
    std::size_t end = written;
    while (end < line.size() && (static_cast<unsigned char>(line[end]) & 0xC0) == 0x80) ++end;
    (void)write_once(fd, std::string(line.substr(written, end - written)) + "\n");
  }
  return fail("short write");
}

// Among our own appenders, so that the end of the file is never seen half-written by another.
// Where the file system has no locks, or a holder keeps it (a process stopped meanwhile) for
// more than about a second, the append goes on without; the lock goes with the descriptor.
void lock_for_appending(int fd) {
  for (int tries = 0; tries < 1000; ++tries) {
    if (::flock(fd, LOCK_EX | LOCK_NB) == 0) return;
    if (errno != EWOULDBLOCK && errno != EINTR) return;
    ::usleep(1000);
  }
}

// What ends a line an earlier append left cut short at the end of the file, as far as it can
// be read: a completion of a character cut in two, then a line feed; nothing after a whole line.
std::string end_of_cut_line(int fd) {
  struct stat st {};
  if (::fstat(fd, &st) != 0 || st.st_size == 0) return {};
  char tail[4];
  off_t from = std::max<off_t>(0, st.st_size - static_cast<off_t>(sizeof tail));
  ssize_t n = ::pread(fd, tail, static_cast<std::size_t>(st.st_size - from), from);
  if (n <= 0 || tail[n - 1] == '\n') return {};
  return util::utf8_completion({tail, static_cast<std::size_t>(n)}) + "\n";
}

}  // namespace

Result<void> append_line_in_one_write(int fd, std::string_view line) {
  lock_for_appending(fd);
  if (std::string ending = end_of_cut_line(fd); !ending.empty())
    return append_once(fd, ending + std::string(line));
  if (auto appended = append_once(fd, line); !appended) return appended;
  // Joined to a line cut short meanwhile, ours cannot be read there: once more on its own line.
  if (!follows_a_line_end(fd, line.size())) return append_once(fd, line);
  return {};
}

namespace {
bool stat_of(const std::string& path, struct stat* st) {
  return !path.empty() && ::stat(path.c_str(), st) == 0;
}
}  // namespace

bool exists(const std::string& path) {
  struct stat st {};
  return stat_of(path, &st);
}

bool is_regular_file(const std::string& path) {
  struct stat st {};
  return stat_of(path, &st) && S_ISREG(st.st_mode);
}

bool is_directory(const std::string& path) {
  struct stat st {};
  return stat_of(path, &st) && S_ISDIR(st.st_mode);
}

bool is_executable_file(const std::string& path) {
  return is_regular_file(path) && ::access(path.c_str(), X_OK) == 0;
}

std::optional<std::vector<std::string>> list_directory(const PathAt& at) {
  int fd = ::openat(at.folder, at.path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return std::nullopt;
  std::unique_ptr<DIR, int (*)(DIR*)> folder(::fdopendir(fd), ::closedir);
  if (!folder) {
    ::close(fd);
    return std::nullopt;
  }
  std::vector<std::string> names;
  for (;;) {
    errno = 0;
    const struct dirent* entry = ::readdir(folder.get());
    if (entry == nullptr) return errno == 0 ? std::optional(std::move(names)) : std::nullopt;
    std::string_view name = entry->d_name;
    if (name != "." && name != "..") names.emplace_back(name);
  }
}

Result<std::string> current_dir() {
  std::vector<char> buf(PATH_MAX);
  for (;;) {
    if (::getcwd(buf.data(), buf.size()) != nullptr) return std::string(buf.data());
    if (errno != ERANGE) return fail(os_error(errno));
    buf.resize(buf.size() * 2);
  }
}

std::optional<std::string> home_dir() {
  if (auto home = env_var("HOME"); home && !home->empty()) return home;
  std::vector<char> buf(16384);
  struct passwd pw {
  }, *found = nullptr;
  if (::getpwuid_r(::getuid(), &pw, buf.data(), buf.size(), &found) == 0 && found &&
      found->pw_dir && *found->pw_dir)
    return std::string(found->pw_dir);
  return std::nullopt;
}

std::optional<std::string> executable_path() {
  auto exe = read_link("/proc/self/exe");
  if (exe && !exe->empty()) return *exe;
  if (!exe && exe.error() != ENOENT) return std::nullopt;
  // Without /proc: the name the binary was started by, which ravlo never leaves the working
  // folder of, resolved.
  const auto* started_as = reinterpret_cast<const char*>(::getauxval(AT_EXECFN));
  if (started_as == nullptr || *started_as == '\0') return std::nullopt;
  return canonicalize(started_as);
}

std::expected<std::string, int> read_link(const PathAt& at) {
  std::string text(256, '\0');
  for (;;) {
    ssize_t n = ::readlinkat(at.folder, at.path.c_str(), text.data(), text.size());
    if (n < 0) return std::unexpected(errno);
    if (static_cast<std::size_t>(n) < text.size()) {
      text.resize(static_cast<std::size_t>(n));
      return text;
    }
    text.resize(text.size() * 2);
  }
}

std::optional<std::string> canonicalize(const std::string& path) {
  char* real = ::realpath(path.c_str(), nullptr);
  if (real == nullptr) return std::nullopt;
  std::string out(real);
  std::free(real);
  return out;
}

}  // namespace ravlo::platform
