#pragma once
// A move-only owner of a file descriptor.
#include <cstddef>
#include <string_view>
#include <utility>

#include "util/result.h"

namespace ravlo::platform {

class Fd {
 public:
  Fd() = default;
  explicit Fd(int fd) : fd_(fd) {}
  Fd(Fd&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
  Fd& operator=(Fd&& other) noexcept {
    if (this != &other) reset(std::exchange(other.fd_, -1));
    return *this;
  }
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  ~Fd() { reset(); }

  int get() const { return fd_; }
  explicit operator bool() const { return fd_ >= 0; }
  int release() { return std::exchange(fd_, -1); }
  void reset(int fd = -1);

 private:
  int fd_ = -1;
};

// Writes every byte, retrying partial and interrupted writes; a write that accepts nothing is
// an error.
Result<void> write_all(int fd, std::string_view data);

// Reads what there is, at most `room` bytes into `into`, retrying interrupted reads: the count
// read, 0 at the end.
Result<std::size_t> read_some(int fd, char* into, std::size_t room);

}  // namespace ravlo::platform
