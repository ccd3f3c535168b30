#pragma once
// File-system access. Errors are the operating system's texts.
#include <fcntl.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/buffer.h"
#include "platform/fd.h"
#include "util/result.h"

namespace ravlo::platform {

// A path as the *at calls take it: relative to a folder the caller holds open, or to the
// working folder.
struct PathAt {
  int folder = AT_FDCWD;
  std::string path;
  PathAt(std::string p) : path(std::move(p)) {}  // NOLINT: any path is one in the working folder
  PathAt(const char* p) : path(p) {}             // NOLINT
  PathAt(const Fd& held, std::string name) : folder(held.get()), path(std::move(name)) {}
};

// The operating system's text for an errno value.
std::string os_error(int errnum);

inline constexpr std::string_view kNotUtf8 = "stream did not contain valid UTF-8";
inline constexpr std::string_view kOutOfMemory = "out of memory";

// How a buffer that is read into grows: to room for at least `capacity` bytes, its contents
// kept; std::bad_alloc when memory runs out.
using GrowBuffer = void (*)(std::string& buffer, std::size_t capacity);

// The whole file or stream, read in one pass: a regular file into storage of its size, anything
// else into storage that grows in few steps. Running out of memory is the error kOutOfMemory.
// Bytes that must be valid UTF-8.
Result<std::string> read_text_file(const std::string& path, GrowBuffer grow = reserve_text);
// The rest of an open descriptor; must be valid UTF-8.
Result<std::string> read_text_from(int fd);
// Standard input to its end; must be valid UTF-8.
Result<std::string> read_stdin_text(GrowBuffer grow = reserve_text);

// The rest of an open descriptor of a file that holds a few bytes at most (a file at a fixed
// name): one of more than `most` bytes, however large or sparse, is refused unread with kTooLong;
// must be valid UTF-8.
inline constexpr std::string_view kTooLong = "longer than such a file can be";
Result<std::string> read_short_text_from(int fd, std::size_t most);

// Creates or truncates (append = false) or appends to (append = true) the file and writes all
// of `data`. A parent folder is not created.
Result<void> write_file(const PathAt& path, std::string_view data, bool append);

// Appends `line` (ending in '\n') to the file open for appending with a single write(2), so
// that lines appended by several processes at once never interleave. A line cut short (a full
// disk) must neither swallow the next one nor leave the file invalid UTF-8: an append cut short
// is ended with the rest of its cut character and a line feed when that can still be written;
// when it could not, the next append ends it first (a character cut in two is completed), in the
// same write as its own line. Our appenders take an advisory lock on the file for that look at
// its end, which another's half-done write would fool; reading it needs the file open for reading
// too. A short write is an error.
Result<void> append_line_in_one_write(int fd, std::string_view line);

bool exists(const std::string& path);  // anything at the path, links followed
bool is_regular_file(const std::string& path);
bool is_directory(const std::string& path);
bool is_executable_file(const std::string& path);  // a regular file with an execute bit we may use

// The names in a folder ("." and ".." left out), or nothing when it cannot be listed.
std::optional<std::vector<std::string>> list_directory(const PathAt& path);

Result<std::string> current_dir();  // the error is the operating system's text
std::optional<std::string> home_dir();
// The running binary: where /proc shows it, else the name it was started by, resolved.
std::optional<std::string> executable_path();
// The text of the symbolic link at `path`, however long; with an empty path, of the link that
// the folder descriptor holds (O_PATH | O_NOFOLLOW).
std::expected<std::string, int> read_link(const PathAt& path);  // or the errno
std::optional<std::string> canonicalize(const std::string& path);

}  // namespace ravlo::platform
