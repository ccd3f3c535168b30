#pragma once
// SHA-256 of a prefix and a buffer, computed on a helper thread while the buffer fills.
#include <condition_variable>
#include <cstddef>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include "platform/fill_watch.h"
#include "util/sha256.h"

namespace ravlo::platform {

class TrailingSha256 final : public FillWatch {
 public:
  // Throws std::system_error when no thread can be had.
  explicit TrailingSha256(std::string_view prefix);
  ~TrailingSha256() override { moving(); }
  TrailingSha256(const TrailingSha256&) = delete;
  TrailingSha256& operator=(const TrailingSha256&) = delete;

  void filled(const char* data, std::size_t size) override;
  // Cancels: the buffer is no longer read once this returns, and there will be no digest.
  void moving() override;
  // No more bytes: the digest follows once the filled ones are hashed. False when cancelled.
  bool seal();
  // Runs `then` with the digest as soon as it is known: on the helper thread, or here when it
  // is known already. Never after a cancel.
  void then(std::function<void(const std::string&)> then);
  // Waits for the digest and for `then` to have run; none when cancelled.
  std::optional<std::string> digest();

 private:
  void work();

  util::Sha256 sha_;
  mutable std::mutex mutex_;
  std::condition_variable changed_;
  const char* data_ = nullptr;
  std::size_t filled_ = 0, hashed_ = 0;
  bool sealed_ = false, cancelled_ = false, finished_ = false;
  std::optional<std::string> digest_;
  std::function<void(const std::string&)> then_;
  std::thread helper_;  // last: started once the rest is set up
};

}  // namespace ravlo::platform
