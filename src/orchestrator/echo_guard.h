#pragma once
// Recognises a large text that the same node of the same pipe was given moments ago.
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "orchestrator/cache_folder.h"
#include "platform/fill_watch.h"
#include "platform/trailing_sha256.h"

namespace ravlo::orchestrator {

inline constexpr std::size_t kEchoMinBytes = 500;
inline constexpr int kEchoWindowSeconds = 30;

// "echo_{key}.tmp", the key being the first 16 hexadecimal digits of the SHA-256 of
// "{pipe}:{node_id}:{text}".
std::string echo_file_name(std::string_view text, std::string_view pipe_name,
                           std::string_view node_id);

// True when the text (500 bytes or more) was seen by this node within the window; the first
// visit, and the first after the window, arm it again. State lives in ".pipe_cache" under the
// working directory; every file-system failure is silent and counts as no echo.
bool check_echo_guard(std::string_view text, std::string_view pipe_name, std::string_view node_id);

// From this size on, hashing a text is worth a helper thread.
inline constexpr std::size_t kEchoBackgroundBytes = 8u << 20;

// The hashing of one text's bytes as the text of some nodes ("{pipe}:{id}:" and the bytes), on a
// helper thread per node, while the bytes fill in (as a FillWatch) or once they are all there.
// A hash may arm its key's echo file once it is known. Stopping waits for those armings and
// drops the other hashes: it must come before the bytes change or go.
class EchoHashes final : public platform::FillWatch {
 public:
  EchoHashes() = default;
  EchoHashes(EchoHashes&& other) noexcept;
  EchoHashes& operator=(EchoHashes&& other) noexcept;
  ~EchoHashes() override { stop(); }

  void filled(const char* data, std::size_t size) override;
  void moving() override;  // drops every hash: the bytes are about to move
  void seal();             // all bytes are there
  const char* data() const { return data_; }
  std::size_t size() const { return size_; }
  bool sealed() const { return sealed_; }

  // Starts the hashing for node `id` when missing; false when no thread can be had. A `guess`
  // yields to the rest.
  bool start(std::string_view pipe_name, const std::string& id, bool guess = false);
  // Starts the hashing for the nodes `ids`, all but the first as guesses.
  void start_all(std::string_view pipe_name, std::span<const std::string> ids);
  // The hash for node `id`, worked out elsewhere over these very bytes.
  void known(std::string id, std::string digest);
  bool has(std::string_view id) const;
  // The hash for node `id`, once known; none when it is not being worked out.
  std::optional<std::string> digest(std::string_view id);
  // Once the hash for `id` is known, `then` gets it (on the helper thread, or here when it is
  // known already); stopping waits for it.
  void then(std::string_view id, std::function<void(const std::string&)> then);
  void drop_all_but(std::string_view id);
  void stop();

 private:
  struct Job {
    std::string id;
    std::unique_ptr<platform::TrailingSha256> sha;  // none when the digest was known
    std::optional<std::string> digest = {};
    bool awaited = false;  // has a `then`
  };
  Job* find(std::string_view id);
  std::vector<Job> jobs_;
  const char* data_ = nullptr;
  std::size_t size_ = 0;
  bool sealed_ = false;
};

// The echo guard as one run consults it: the same answers and files as `check_echo_guard`, with
// large texts hashed beside the run. A text's hash is looked for in the hashing of its bytes;
// when the folder holds no live echo file that could be the text's, the answer needs no hash
// and the file is written once the hash is known.
class RunEchoGuard {
 public:
  // The echo files live in `cache`, the run's cache folder.
  explicit RunEchoGuard(CacheFolder& cache);

  // Whether `text` is an echo for node `ids[0]`; the other ids are the nodes that would be
  // given the same text were it passed over. `hashes` is the hashing of `text`'s bytes (it may
  // hold this node's hash already); what the answer needs is started in it.
  bool check(std::string_view text, EchoHashes& hashes, std::string_view pipe_name,
             std::span<const std::string> ids);

  // Whether the working folder's .pipe_cache holds an echo file with an unexpired time (then a
  // large text's check waits for its hash).
  static bool folder_holds_live_file();

  // The hashing to hand to the reading of a command's output that will be node `next`'s text;
  // none for a small input or without a next node.
  EchoHashes follow(std::size_t input_size, std::string_view pipe_name,
                    const std::optional<std::string>& next) const;

 private:
  struct Files;  // what this run armed, and armings still waiting for their hash
  bool may_hold_live_file(const HeldCache& folder, std::string_view node_id, std::int64_t now);
  CacheFolder& cache_;
  std::shared_ptr<Files> files_;
};

}  // namespace ravlo::orchestrator
