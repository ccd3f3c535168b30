#include "orchestrator/echo_guard.h"

#include <fmt/format.h>
#include <sys/stat.h>

#include <algorithm>
#include <charconv>
#include <mutex>
#include <optional>
#include <system_error>
#include <utility>

#include "orchestrator/cache_folder.h"
#include "platform/clock.h"
#include "platform/env.h"
#include "platform/fs.h"
#include "platform/path.h"
#include "platform/reached_file.h"
#include "platform/wakeup.h"
#include "util/sha256.h"
#include "util/utf8.h"

namespace ravlo::orchestrator {
namespace {

// Echo files read to rule out an echo without its hash; a folder holding more is not read
// through, and the text is hashed.
constexpr std::size_t kScanLimit = 256;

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
constexpr platform::Rule kOurs{platform::Owner::ours, platform::LastLink::refuse};

// Whether others than its owner may have set what the file holds.
bool others_may_write(int fd) {
  struct stat st {};
  return ::fstat(fd, &st) != 0 || (st.st_mode & (S_IWGRP | S_IWOTH)) != 0;
}

// Every read of an echo file, the folder scan's too. A project from someone else may hold a
// link, a FIFO or a huge file at the name, and a cache folder others can write another user's
// file or a hard link to one; and a file that group or others may write could hold anyone's
// time: that is no echo file of ours.
bool live(const platform::HeldFolder& cache, const std::string& name, std::int64_t now) {
  auto file = platform::open_file(from_cache(cache), name, O_RDONLY, kOurs);
  if (file && others_may_write(file->get())) return false;
  auto content = file ? platform::read_short_text_from(file->get(), kEchoFileMost) : fail("");
  if (!content) return false;
  auto expiry = parse_f64(util::trim_unicode(*content));
  return expiry && *expiry > static_cast<double>(now);
}

std::int64_t unix_now() { return util::unix_seconds(platform::now_utc()); }

using Folder = HeldCache;  // none: a cache that cannot be used

// Only our own file is cut and written: never what a link at the name leads to, nor a file
// that is another's or has another link. None when it cannot be written.
std::unique_ptr<platform::ExpiryFile> armed_file(const Folder& folder, const std::string& name,
                                                 std::int64_t now) {
  auto file = platform::ExpiryFile::write(from_cache(*folder), name, now + kEchoWindowSeconds);
  return file ? std::move(*file) : nullptr;
}

std::string file_name_of(std::string_view digest) {
  return fmt::format("echo_{}.tmp", digest.substr(0, 16));
}

// A name some key's file has.
bool is_echo_file_name(std::string_view name) {
  if (name.size() != 25 || !name.starts_with("echo_") || !name.ends_with(".tmp")) return false;
  return std::ranges::all_of(
      name.substr(5, 16), [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); });
}

// Whether the folder holds an echo file with an unexpired time. A missing folder, or one that
// cannot be used, holds none; one that cannot be listed, or holds too many files to read, may
// hold one.
bool holds_live_file(const Folder& folder, std::int64_t now) {
  if (!folder) return false;
  auto names = platform::list_directory({folder->fd, "."});
  if (!names) return true;
  std::size_t read = 0;
  for (const auto& name : *names) {
    if (!is_echo_file_name(name)) continue;
    if (++read > kScanLimit || live(*folder, name, now)) return true;
  }
  return false;
}

}  // namespace

std::string echo_file_name(std::string_view text, std::string_view pipe_name,
                           std::string_view node_id) {
  return file_name_of(util::sha256_hex({pipe_name, ":", node_id, ":", text}));  // no copy
}

// --- EchoHashes ---

EchoHashes::EchoHashes(EchoHashes&& other) noexcept
    : id_(std::exchange(other.id_, std::nullopt)),
      sha_(std::move(other.sha_)),
      digest_(std::exchange(other.digest_, std::nullopt)),
      awaited_(std::exchange(other.awaited_, false)),
      data_(std::exchange(other.data_, nullptr)),
      size_(std::exchange(other.size_, 0)),
      sealed_(std::exchange(other.sealed_, false)) {}

EchoHashes& EchoHashes::operator=(EchoHashes&& other) noexcept {
  if (this != &other) {
    stop();
    id_ = std::exchange(other.id_, std::nullopt);
    sha_ = std::move(other.sha_);
    digest_ = std::exchange(other.digest_, std::nullopt);
    awaited_ = std::exchange(other.awaited_, false);
    data_ = std::exchange(other.data_, nullptr);
    size_ = std::exchange(other.size_, 0);
    sealed_ = std::exchange(other.sealed_, false);
  }
  return *this;
}

void EchoHashes::filled(const char* data, std::size_t size) {
  data_ = data;
  size_ = size;
  if (sha_) sha_->filled(data, size);
}

void EchoHashes::moving() {
  if (sha_) sha_->moving();
  clear();
}

void EchoHashes::seal() {
  sealed_ = true;
  if (sha_) sha_->seal();
}

bool EchoHashes::start(std::string_view pipe_name, const std::string& id) {
  if (is_for(id)) return true;
  std::unique_ptr<platform::TrailingSha256> sha;
  try {
    sha = std::make_unique<platform::TrailingSha256>(fmt::format("{}:{}:", pipe_name, id));
  } catch (const std::system_error&) {
    return false;  // no thread: hashed where it is needed
  }
  if (sha_) sha_->moving();
  if (data_) sha->filled(data_, size_);
  if (sealed_) sha->seal();
  id_ = id;
  sha_ = std::move(sha);
  digest_.reset();
  awaited_ = false;
  return true;
}

void EchoHashes::known(std::string id, std::string digest) {
  if (sha_) sha_->moving();
  sha_.reset();
  id_ = std::move(id);
  digest_ = std::move(digest);
  awaited_ = false;
}

std::optional<std::string> EchoHashes::digest(std::string_view id) {
  if (!is_for(id)) return std::nullopt;
  return sha_ ? sha_->digest() : digest_;
}

void EchoHashes::then(std::string_view id, std::function<void(const std::string&)> then) {
  if (!is_for(id)) return;
  if (!sha_) {
    then(*digest_);
    return;
  }
  awaited_ = true;
  sha_->then(std::move(then));
}

void EchoHashes::stop() {
  if (sha_ && awaited_)
    (void)sha_->digest();
  else if (sha_)
    sha_->moving();
  clear();
}

void EchoHashes::clear() {
  id_.reset();
  sha_.reset();
  digest_.reset();
  awaited_ = false;
  data_ = nullptr;
  size_ = 0;
  sealed_ = false;
}

// --- RunEchoGuard ---

// Shared with the helper thread that works out the hash.
struct RunEchoGuard::Awaited {
  Awaited(std::string_view pipe, std::string node, Folder cache, std::int64_t at,
          platform::Wakeup wakeup)
      : pipe_name(pipe), id(std::move(node)), folder(std::move(cache)), now(at),
        known(std::move(wakeup)) {}

  std::string pipe_name, id;
  Folder folder;
  std::int64_t now;  // of the check
  platform::Wakeup known;
  std::mutex mutex;
  std::optional<std::string> digest = {};

  void tell(const std::string& worked_out) {
    {
      std::lock_guard lock(mutex);
      digest = worked_out;
    }
    known.notify();
  }
  std::optional<std::string> told() {
    std::lock_guard lock(mutex);
    return digest;
  }
};

RunEchoGuard::RunEchoGuard(CacheFolder& cache) : cache_(cache), nested_(run_is_nested()) {}
RunEchoGuard::~RunEchoGuard() = default;

bool RunEchoGuard::check(std::string_view text, EchoHashes& hashes, std::string_view pipe_name,
                         const std::string& id) {
  release();
  if (text.size() < kEchoMinBytes) return false;
  if (hashes.data() != text.data() || hashes.size() != text.size()) {
    hashes.stop();  // the hashing of other bytes
    hashes.filled(text.data(), text.size());
  }
  if (!hashes.sealed()) hashes.seal();
  auto folder = cache_.get(platform::Missing::make).value_or(nullptr);
  if (!folder) return false;
  // The time of the check is the time of the look at the folder.
  if (auto now = unix_now();
      text.size() >= kEchoBackgroundBytes && (!nested_ || !holds_live_file(folder, now))) {
    auto known = platform::Wakeup::make();
    if (known && hashes.start(pipe_name, id)) {
      auto awaited = std::make_shared<Awaited>(pipe_name, id, folder, now, std::move(*known));
      hashes.then(id, [awaited](const std::string& digest) { awaited->tell(digest); });
      awaited_ = std::move(awaited);
      return false;
    }
  }
  auto digest = hashes.digest(id);  // waits for a hashing under way
  auto name = digest ? file_name_of(*digest) : echo_file_name(text, pipe_name, id);
  auto now = unix_now();  // the time once the key is known
  if (nested_ && live(*folder, name, now)) return true;
  armed_ = armed_file(folder, name, now);
  return false;
}

platform::InputGate* RunEchoGuard::gate() { return awaited_ ? this : nullptr; }

int RunEchoGuard::ready_fd() const { return awaited_ ? awaited_->known.fd() : -1; }

void RunEchoGuard::open() {
  auto awaited = std::exchange(awaited_, nullptr);
  if (auto digest = awaited ? awaited->told() : std::nullopt)
    armed_ = armed_file(awaited->folder, file_name_of(*digest), awaited->now);
}

void RunEchoGuard::arm(std::string_view text, EchoHashes& hashes) {
  auto awaited = std::exchange(awaited_, nullptr);
  if (!awaited) return;
  auto digest = hashes.digest(awaited->id);  // waits for it
  auto name = digest ? file_name_of(*digest) : echo_file_name(text, awaited->pipe_name, awaited->id);
  armed_ = armed_file(awaited->folder, name, awaited->now);
}

void RunEchoGuard::release() {
  awaited_.reset();
  armed_.reset();  // set to the present as it goes
}

bool RunEchoGuard::run_is_nested() {
  return platform::env_var(kNestedRunMark) == kNestedRunMarkValue;
}

bool RunEchoGuard::folder_holds_live_file() {
  return holds_live_file(hold_cache_folder(platform::Missing::leave), unix_now());
}

EchoHashes RunEchoGuard::follow(std::size_t input_size, std::string_view pipe_name,
                                const std::optional<std::string>& next) const {
  EchoHashes hashes;
  if (input_size >= kEchoBackgroundBytes && next) hashes.start(pipe_name, *next);
  return hashes;
}

}  // namespace ravlo::orchestrator
