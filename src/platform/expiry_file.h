#pragma once
// A file of ours that holds a moment (whole seconds since the Unix epoch) until which some work
// counts as going on. It is held by its descriptor from the write on, so that setting it to the
// present later reaches that very file, whatever comes to stand at its name: when the work ends,
// and when an ending signal or an abnormal end stops the process first.
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string_view>

#include "platform/fd.h"
#include "platform/reach.h"
#include "util/result.h"

namespace ravlo::platform {

class ExpiryFile {
 public:
  // Creates the file at `name`, or rewrites it, to hold `until`: only a regular file of ours
  // (links refused; see open_or_make), which group and others may not write from then on.
  static Result<std::unique_ptr<ExpiryFile>> write(const From& from, std::string_view name,
                                                   std::int64_t until);
  ~ExpiryFile();  // expires it
  ExpiryFile(const ExpiryFile&) = delete;
  ExpiryFile& operator=(const ExpiryFile&) = delete;

  // The file holds the present from now on, when it still holds what this wrote (a moment
  // another writer put there is theirs); errors are silent.
  void expire();

  struct Entry {
    int fd;
    char held[24];  // what was written: at most 20 digits and a sign
    std::size_t length;
  };

 private:
  ExpiryFile() = default;
  Fd fd_;
  Entry entry_{};  // the tracked slot points to it
  std::atomic<const Entry*>* slot_ = nullptr;
  bool expired_ = false;
};

// Expires every file not yet expired. Async-signal-safe.
void expire_tracked_files();

}  // namespace ravlo::platform
