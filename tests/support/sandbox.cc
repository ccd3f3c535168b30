/*
 * Scoped helpers that change process-wide state in their constructor and put it back in their
 * destructor: a temporary folder removed with its contents, descriptor 0, the working directory,
 * one environment variable, and the soft file-size limit together with SIGXFSZ handling.
 * capture_stderr runs a callback while descriptor 2 points at a file in its own TempDir, then
 * returns what landed there.
 */
#include "support/sandbox.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace ravlo::test {

TempDir::TempDir() {
  // mkdtemp fills in the six X characters in place, so pattern ends up holding the path of the
  // folder it created.
  auto pattern = (std::filesystem::temp_directory_path() / "ravlo-test-XXXXXX").string();
  if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
  path_ = pattern;
}

TempDir::~TempDir() {
  std::error_code ec;
  std::filesystem::remove_all(path_, ec);
}

std::string TempDir::write(const std::string& relpath, const std::string& text) const {
  std::string full = path(relpath);
  std::filesystem::create_directories(std::filesystem::path(full).parent_path());
  std::ofstream(full, std::ios::binary) << text;
  return full;
}

// The saved duplicate of descriptor 0 lets the destructor restore it, and fd is closed because
// descriptor 0 now refers to its file.
ScopedStdin::ScopedStdin(int fd) : saved_(::dup(STDIN_FILENO)) {
  ::dup2(fd, STDIN_FILENO);
  ::close(fd);
}

ScopedStdin::~ScopedStdin() {
  ::dup2(saved_, STDIN_FILENO);
  ::close(saved_);
}

ScopedCwd::ScopedCwd(const std::string& dir) : previous_(std::filesystem::current_path().string()) {
  std::filesystem::current_path(dir);
}

ScopedCwd::~ScopedCwd() {
  std::error_code ec;
  std::filesystem::current_path(previous_, ec);
}

ScopedEnv::ScopedEnv(std::string name, const std::optional<std::string>& value)
    : name_(std::move(name)) {
  if (const char* old = std::getenv(name_.c_str())) previous_ = old;
  if (value)
    ::setenv(name_.c_str(), value->c_str(), 1);
  else
    ::unsetenv(name_.c_str());
}

ScopedEnv::~ScopedEnv() {
  if (previous_)
    ::setenv(name_.c_str(), previous_->c_str(), 1);
  else
    ::unsetenv(name_.c_str());
}

ScopedFileSizeLimit::ScopedFileSizeLimit(std::uint64_t bytes) {
  rlimit limit{};
  ::getrlimit(RLIMIT_FSIZE, &limit);
  previous_ = limit.rlim_cur;
  // With SIGXFSZ ignored, a write past the limit returns short or fails with EFBIG instead of
  // killing the process.
  previous_handler_ = ::signal(SIGXFSZ, SIG_IGN);
  limit.rlim_cur = bytes;
  if (::setrlimit(RLIMIT_FSIZE, &limit) != 0) throw std::runtime_error("cannot limit file sizes");
}

ScopedFileSizeLimit::~ScopedFileSizeLimit() {
  rlimit limit{};
  ::getrlimit(RLIMIT_FSIZE, &limit);
  limit.rlim_cur = previous_;
  ::setrlimit(RLIMIT_FSIZE, &limit);
  ::signal(SIGXFSZ, previous_handler_);
}

std::string capture_stderr(const std::function<void()>& body) {
  TempDir dir;
  auto path = dir.file("stderr");
  // Captured into a file rather than a pipe, so a body that writes a lot cannot block waiting for
  // a reader that only runs afterwards.
  int file = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  int saved = ::dup(STDERR_FILENO);
  if (file < 0 || saved < 0) throw std::runtime_error("cannot redirect standard error");
  ::dup2(file, STDERR_FILENO);
  ::close(file);
  try {
    body();
  } catch (...) {
    ::dup2(saved, STDERR_FILENO);
    ::close(saved);
    throw;
  }
  ::dup2(saved, STDERR_FILENO);
  ::close(saved);
  // Read while dir still exists, before its destructor deletes the file.
  return read_all(path);
}

std::string read_all(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

void write_text(const std::string& path, const std::string& text) {
  std::ofstream(path, std::ios::binary) << text;
}

}  // namespace ravlo::test
