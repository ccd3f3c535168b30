/*
 * Hashes a prefix, then a buffer that grows behind it, on a helper thread. Each filled call
 * records how far the buffer is valid and wakes the helper, which hashes the new bytes with the
 * lock released. Once seal has been called and every filled byte is hashed, the helper stores the
 * hex digest, runs any then callback and marks itself finished. A single mutex and condition
 * variable guard all shared state, and moving cancels and joins before the buffer may move.
 */
#include "platform/trailing_sha256.h"

#include <algorithm>

#include "platform/thread.h"

namespace ravlo::platform {
namespace {

// Hashed between looks at the state, so that a cancel waits for little.
constexpr std::size_t kStep = 1u << 20;

}  // namespace

TrailingSha256::TrailingSha256(std::string_view prefix) {
  sha_.update(prefix);
  helper_ = start_thread([this] { work(); });
}

void TrailingSha256::filled(const char* data, std::size_t size) {
  std::lock_guard lock(mutex_);
  data_ = data;
  filled_ = size;
  changed_.notify_all();
}

bool TrailingSha256::seal() {
  std::lock_guard lock(mutex_);
  sealed_ = true;
  changed_.notify_all();
  return !cancelled_;
}

void TrailingSha256::moving() {
  {
    std::lock_guard lock(mutex_);
    // A digest already made is kept, so a late moving still lets digest() return it.
    if (!digest_) cancelled_ = true;
    changed_.notify_all();
  }
  if (helper_.joinable()) helper_.join();
}

void TrailingSha256::then(std::function<void(const std::string&)> then) {
  std::unique_lock lock(mutex_);
  if (cancelled_) return;
  if (!digest_) {
    then_ = std::move(then);
    return;
  }
  auto digest = *digest_;
  lock.unlock();
  then(digest);
}

std::optional<std::string> TrailingSha256::digest() {
  std::unique_lock lock(mutex_);
  changed_.wait(lock, [&] { return finished_ || cancelled_; });
  return digest_;
}

void TrailingSha256::work() {
  std::unique_lock lock(mutex_);
  for (;;) {
    changed_.wait(lock, [&] { return cancelled_ || hashed_ < filled_ || sealed_; });
    if (cancelled_) return;
    if (hashed_ < filled_) {
      // At most kStep bytes per piece, so a cancel is seen within one step; for example, 3 MiB
      // filled is hashed in three 1 MiB pieces.
      std::string_view piece(data_ + hashed_, std::min(filled_ - hashed_, kStep));
      lock.unlock();
      sha_.update(piece);
      lock.lock();
      hashed_ += piece.size();
      continue;
    }
    digest_ = sha_.hex();
    auto then = std::move(then_);
    auto digest = *digest_;
    // The callback runs unlocked so it may call back into this object, and finished_ is set only
    // afterwards, which makes digest() wait for it.
    lock.unlock();
    if (then) then(digest);
    lock.lock();
    finished_ = true;
    changed_.notify_all();
    return;
  }
}

}  // namespace ravlo::platform
