#include "orchestrator/echo_guard.h"

#include <fmt/format.h>
#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <charconv>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <system_error>
#include <thread>
#include <utility>

#include "orchestrator/cache_folder.h"
#include "platform/clock.h"
#include "platform/env.h"
#include "platform/fs.h"
#include "platform/path.h"
#include "platform/reach.h"
#include "platform/thread.h"
#include "platform/wakeup.h"
#include "util/sha256.h"
#include "util/utf8.h"

namespace ravlo::orchestrator {
namespace {

// A decimal floating-point number with an optional sign, and nothing else.
std::optional<double> parse_f64(std::string_view text) {
  if (text.starts_with('+') && !text.substr(1).starts_with('-')) text.remove_prefix(1);
  double value = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (text.empty() || ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

// Ours hold ten digits; this is room for any number a double can hold written out in full,
// with blanks around it. A longer file is no echo file, and is not read.
constexpr std::size_t kEchoFileMost = 1024;

// An echo file is ours alone: never a link, nor a file that is another's or has another link.
using platform::kOurs;

// Whether others than its owner may have set what the file holds.
bool others_may_write(int fd) {
  struct stat st {};
  return ::fstat(fd, &st) != 0 || (st.st_mode & (S_IWGRP | S_IWOTH)) != 0;
}

// Every read of an echo file. A project from someone else may hold a link, a FIFO or a huge file
// at the name, and a cache folder others can write another user's file or a hard link to one;
// and a file that group or others may write could hold anyone's time: that is no echo file of
// ours.
bool live(const platform::HeldFolder& cache, const std::string& name, std::int64_t now) {
  auto file = platform::open_file(from_cache(cache), name, O_RDONLY, kOurs);
  if (file && others_may_write(file->get())) return false;
  auto content = file ? platform::read_short_text_from(file->get(), kEchoFileMost) : fail("");
  if (!content) return false;
  auto expiry = parse_f64(util::trim_unicode(*content));
  return expiry && *expiry > static_cast<double>(now);
}

std::int64_t unix_now() { return util::unix_seconds(platform::now_utc()); }

// Only our own file is cut and written: never what a link at the name leads to, nor a file
// that is another's or has another link. None when it cannot be written.
std::unique_ptr<platform::ExpiryFile> armed_file(const HeldCache& folder, const std::string& name,
                                                 std::int64_t now) {
  auto file = platform::ExpiryFile::write(from_cache(*folder), name, now + kEchoWindowSeconds);
  return file ? std::move(*file) : nullptr;
}

std::string file_name_of(std::string_view digest) {
  return fmt::format("echo_{}.tmp", digest.substr(0, 16));
}

// What a key's hash begins with, before the text.
std::string key_prefix(std::string_view pipe_name, std::string_view id) {
  return fmt::format("{}:{}:", pipe_name, id);
}

}  // namespace

std::string echo_file_name(std::string_view text, std::string_view pipe_name,
                           std::string_view node_id) {
  return file_name_of(util::sha256_hex({pipe_name, ":", node_id, ":", text}));  // no copy
}

// The hash of a text for one node's key ("{pipe}:{id}:" and the text), worked out on a helper
// thread that trails the filling of the text's storage; its descriptor becomes readable once the
// hash is known. The thread is started and joined in the bodies of the constructor and of the
// destructor (or of `moving`), whatever the order of the members.
class RunEchoGuard::Hashing final : public platform::FillWatch {
 public:
  // Throws std::system_error when no thread can be had.
  Hashing(std::string_view prefix, std::string id, platform::Wakeup known)
      : id_(std::move(id)), known_(std::move(known)) {
    sha_.update(prefix);
    helper_ = platform::start_thread([this] { work(); });
  }
  ~Hashing() override { moving(); }
  Hashing(const Hashing&) = delete;
  Hashing& operator=(const Hashing&) = delete;

  // None when no thread or descriptor can be had.
  static std::unique_ptr<Hashing> start(std::string_view pipe_name, const std::string& id) {
    auto known = platform::Wakeup::make();
    if (!known) return nullptr;
    try {
      return std::make_unique<Hashing>(key_prefix(pipe_name, id), id, std::move(*known));
    } catch (const std::system_error&) {
      return nullptr;
    }
  }

  void filled(const char* data, std::size_t size) override {
    std::lock_guard lock(mutex_);
    data_ = data;
    filled_ = size;
    changed_.notify_all();
  }
  // Cancels: the storage is no longer read once this returns, and there will be no digest.
  void moving() override {
    {
      std::lock_guard lock(mutex_);
      if (!digest_) cancelled_ = true;
      changed_.notify_all();
    }
    if (helper_.joinable()) helper_.join();
  }
  // No more bytes than those filled.
  void seal() {
    std::lock_guard lock(mutex_);
    sealed_ = true;
    changed_.notify_all();
  }
  // Seals, and waits for the digest; none when cancelled.
  std::optional<std::string> digest() {
    seal();
    if (helper_.joinable()) helper_.join();
    return digest_;
  }
  int ready_fd() const { return known_.fd(); }
  // Whether it is of `text`'s bytes, in their storage; and for node `id`'s key.
  bool holds(std::string_view text) const {
    std::lock_guard lock(mutex_);
    return !cancelled_ && data_ == text.data() && filled_ == text.size();
  }
  bool is_for(std::string_view id) const { return id_ == id; }

 private:
  // Hashed between looks at the state, so that a cancel waits for little.
  static constexpr std::size_t kStep = 1u << 20;

  void work() {
    std::unique_lock lock(mutex_);
    for (;;) {
      changed_.wait(lock, [&] { return cancelled_ || hashed_ < filled_ || sealed_; });
      if (cancelled_) return;
      if (hashed_ < filled_) {
        std::string_view piece(data_ + hashed_, std::min(filled_ - hashed_, kStep));
        lock.unlock();
        sha_.update(piece);
        lock.lock();
        hashed_ += piece.size();
        continue;
      }
      digest_ = sha_.hex();
      known_.notify();
      return;
    }
  }

  const std::string id_;
  platform::Wakeup known_;
  util::Sha256 sha_;
  mutable std::mutex mutex_;
  std::condition_variable changed_;
  const char* data_ = nullptr;
  std::size_t filled_ = 0, hashed_ = 0;
  bool sealed_ = false, cancelled_ = false;
  std::optional<std::string> digest_;
  std::thread helper_;
};

// Opens once the current text's hash is known, and arms the node's file then.
class RunEchoGuard::Gate final : public platform::InputGate {
 public:
  explicit Gate(RunEchoGuard& guard) : guard_(guard) {}
  int ready_fd() const override { return guard_.current_ ? guard_.current_->ready_fd() : -1; }
  void open() override { guard_.arm_when_known(); }

 private:
  RunEchoGuard& guard_;
};

RunEchoGuard::RunEchoGuard(CacheFolder& cache) : cache_(cache), nested_(run_is_nested()) {}
RunEchoGuard::~RunEchoGuard() { settle(); }

bool RunEchoGuard::check(std::string_view text, std::string_view pipe_name, const std::string& id) {
  release();
  if (current_ && !(current_->holds(text) && current_->is_for(id))) current_.reset();
  if (text.size() < kEchoMinBytes) return false;
  auto folder = cache_.get(platform::Missing::make).value_or(nullptr);
  if (!folder) return false;
  if (!nested_ && text.size() >= kEchoBackgroundBytes) {
    pending_ = Pending{std::string(pipe_name), id, std::move(folder), unix_now()};
    return false;
  }
  auto digest = current_ ? current_->digest() : std::nullopt;
  auto name = digest ? file_name_of(*digest) : echo_file_name(text, pipe_name, id);
  auto now = unix_now();  // the time once the key is known
  if (nested_ && live(*folder, name, now)) return true;
  armed_ = armed_file(folder, name, now);
  return false;
}

std::unique_ptr<platform::InputGate> RunEchoGuard::gate(std::string_view text) {
  if (!pending_) return nullptr;
  if (!current_ && (current_ = Hashing::start(pending_->pipe_name, pending_->id))) {
    current_->filled(text.data(), text.size());
    current_->seal();
  }
  if (current_) return std::make_unique<Gate>(*this);
  arm(text);  // no thread: hashed here
  return nullptr;
}

void RunEchoGuard::arm(std::string_view text) {
  if (!pending_) return;
  if (current_) return arm_when_known();
  auto pending = *std::exchange(pending_, std::nullopt);
  arm_with(pending, util::sha256_hex({key_prefix(pending.pipe_name, pending.id), text}));
}

void RunEchoGuard::arm_when_known() {
  auto digest = current_ ? current_->digest() : std::nullopt;
  if (auto pending = std::exchange(pending_, std::nullopt); pending && digest)
    arm_with(*pending, *digest);
}

void RunEchoGuard::arm_with(const Pending& pending, std::string_view digest) {
  armed_ = armed_file(pending.folder, file_name_of(digest), pending.now);
}

void RunEchoGuard::release() {
  pending_.reset();
  armed_.reset();  // set to the present as it goes
}

std::unique_ptr<platform::FillWatch> RunEchoGuard::follow(
    std::size_t input_size, std::string_view pipe_name,
    const std::optional<std::string>& next) const {
  if (input_size < kEchoBackgroundBytes || !next) return nullptr;
  return Hashing::start(pipe_name, *next);  // none: hashed where it is needed
}

void RunEchoGuard::end_follow(std::unique_ptr<platform::FillWatch> follow,
                              std::optional<std::string_view> next_text) {
  std::unique_ptr<Hashing> hashing(static_cast<Hashing*>(follow.release()));
  next_.reset();
  if (!next_text || !hashing->holds(*next_text)) return;  // stopped as it goes
  hashing->seal();
  next_ = std::move(hashing);
}

void RunEchoGuard::replaced(std::string_view text) {
  current_.reset();
  if (next_ && next_->holds(text)) current_ = std::move(next_);
  next_.reset();
}

void RunEchoGuard::settle() {
  next_.reset();
  current_.reset();
}

bool RunEchoGuard::run_is_nested() {
  return platform::env_var(kNestedRunMark) == kNestedRunMarkValue;
}

}  // namespace ravlo::orchestrator
