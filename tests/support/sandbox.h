#pragma once
// Test helpers: a private temporary folder, a scoped working directory, scoped environment
// variables, a scoped standard input, a cap on file sizes and a capture of standard error.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

namespace ravlo::test {

// A fresh folder under the system's temporary folder, removed with everything in it.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::string& path() const { return path_; }
  std::string path(const std::string& relpath) const { return path_ + "/" + relpath; }
  std::string file(const std::string& name) const { return path(name); }

  // Writes `text` to `relpath` (parent folders created) and returns the full path.
  std::string write(const std::string& relpath, const std::string& text) const;

 private:
  std::string path_;
};

// Changes the working directory for the scope's lifetime.
class ScopedCwd {
 public:
  explicit ScopedCwd(const std::string& dir);
  ~ScopedCwd();
  ScopedCwd(const ScopedCwd&) = delete;
  ScopedCwd& operator=(const ScopedCwd&) = delete;

 private:
  std::string previous_;
};

// Sets (or, with nothing, unsets) an environment variable for the scope's lifetime.
class ScopedEnv {
 public:
  ScopedEnv(std::string name, const std::optional<std::string>& value);
  ~ScopedEnv();
  ScopedEnv(const ScopedEnv&) = delete;
  ScopedEnv& operator=(const ScopedEnv&) = delete;

 private:
  std::string name_;
  std::optional<std::string> previous_;
};

// Puts `fd` (taken over) in the place of standard input for the scope's lifetime.
class ScopedStdin {
 public:
  explicit ScopedStdin(int fd);
  ~ScopedStdin();
  ScopedStdin(const ScopedStdin&) = delete;
  ScopedStdin& operator=(const ScopedStdin&) = delete;

 private:
  int saved_;
};

// Caps the size of files this process writes (RLIMIT_FSIZE) for the scope's lifetime, with
// SIGXFSZ ignored, so that a write beyond the cap is cut short or fails with EFBIG: a full disk
// on demand.
class ScopedFileSizeLimit {
 public:
  explicit ScopedFileSizeLimit(std::uint64_t bytes);
  ~ScopedFileSizeLimit();
  ScopedFileSizeLimit(const ScopedFileSizeLimit&) = delete;
  ScopedFileSizeLimit& operator=(const ScopedFileSizeLimit&) = delete;

 private:
  std::uint64_t previous_;
  void (*previous_handler_)(int);
};

// Everything `body` writes to file descriptor 2.
std::string capture_stderr(const std::function<void()>& body);

std::string read_all(const std::string& path);
void write_text(const std::string& path, const std::string& text);

}  // namespace ravlo::test
