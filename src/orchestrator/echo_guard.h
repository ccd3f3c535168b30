#pragma once
// Recognises a large text that the same node of the same pipe is at work on. State lives in
// ".pipe_cache" under the working directory; every file-system failure is silent and counts as
// no echo.
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "orchestrator/cache_folder.h"
#include "platform/communicate.h"
#include "platform/expiry_file.h"
#include "platform/fill_watch.h"
#include "platform/trailing_sha256.h"

namespace ravlo::orchestrator {

inline constexpr std::size_t kEchoMinBytes = 500;
// The mark of a run that a ravlo node started, set in the environment of every child a run
// starts (and so of whatever those start in turn). Only a run that has it passes a node over.
inline constexpr const char* kNestedRunMark = "PIPE_NESTED_RUN";
inline constexpr const char* kNestedRunMarkValue = "1";
// How long an arming holds when nothing sets it to the end of its node's work (a run killed
// outright).
inline constexpr int kEchoWindowSeconds = 30;

// "echo_{key}.tmp", the key being the first 16 hexadecimal digits of the SHA-256 of
// "{pipe}:{node_id}:{text}".
std::string echo_file_name(std::string_view text, std::string_view pipe_name,
                           std::string_view node_id);

// From this size on, hashing a text is worth a helper thread.
inline constexpr std::size_t kEchoBackgroundBytes = 8u << 20;

// The hashing of one text's bytes as the text of one node ("{pipe}:{id}:" and the bytes), on a
// helper thread, while the bytes fill in (as a FillWatch) or once they are all there. A hash may
// be awaited (see `then`). Stopping waits for an awaited hash and drops any other: it must come
// before the bytes change or go.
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

  // Starts the hashing for node `id` unless it is under way, dropping the hashing for any other
  // node; false when no thread can be had.
  bool start(std::string_view pipe_name, const std::string& id);
  // The hash for node `id`, worked out elsewhere over these very bytes.
  void known(std::string id, std::string digest);
  // The hash for node `id`, once known; none when it is not being worked out.
  std::optional<std::string> digest(std::string_view id);
  // Once the hash for `id` is known, `then` gets it (on the helper thread, or here when it is
  // known already); stopping waits for it.
  void then(std::string_view id, std::function<void(const std::string&)> then);
  void stop();

 private:
  bool is_for(std::string_view id) const { return id_ && *id_ == id; }
  void clear();

  std::optional<std::string> id_;                 // of the node hashed for
  std::unique_ptr<platform::TrailingSha256> sha_;  // none when the digest was known
  std::optional<std::string> digest_;
  bool awaited_ = false;  // has a `then`
  const char* data_ = nullptr;
  std::size_t size_ = 0;
  bool sealed_ = false;
};

// The echo guard as one run consults it. A node's text is an echo while the node's echo file
// holds a time to come: the node is at work on that text (in this process or another: a pipe
// that reaches itself), or someone set the file ahead. Only a nested run (one whose environment
// has the mark) passes a node over; any other run gives what a run alone gives, whatever runs
// beside it or ran before. Every run has the file of a node that is not passed over armed while
// the node works on the text, and set to the moment it ends by `release`, so that the same text
// visited again runs the node again. Large texts are hashed beside the run: when the answer needs
// no hash (a run that is not nested, or a folder without a live echo file), the file is armed once
// the hash is known, before the node's child can have the whole text (see `gate`).
class RunEchoGuard final : public platform::InputGate {
 public:
  // The echo files live in `cache`, the run's cache folder. Whether the run is nested is read
  // from the process environment.
  explicit RunEchoGuard(CacheFolder& cache);
  ~RunEchoGuard() override;
  RunEchoGuard(const RunEchoGuard&) = delete;
  RunEchoGuard& operator=(const RunEchoGuard&) = delete;

  // Whether `text` is an echo for node `id`. `hashes` is the hashing of `text`'s bytes (it may
  // hold this node's hash already); what the answer needs is started in it. A check begins a
  // node's visit: what an earlier one armed is released first.
  bool check(std::string_view text, EchoHashes& hashes, std::string_view pipe_name,
             const std::string& id);

  // What holds back the last byte of the node's child's input until the node's file is armed;
  // none when it is armed already, or needs no arming.
  platform::InputGate* gate();
  // Arms the node's file now, once its hash is known, for a node that hands its text on other
  // than as a child's input. `text` and `hashes` are the check's.
  void arm(std::string_view text, EchoHashes& hashes);
  // The node has ended (whatever its outcome): its file holds the moment, and counts no more.
  // An arming still waiting for its hash is dropped: nothing was given the whole text.
  void release();

  // Whether this process runs a nested run: its environment has the mark.
  static bool run_is_nested();
  // Whether the working folder's .pipe_cache holds an echo file with an unexpired time (then a
  // nested run's check of a large text waits for its hash).
  static bool folder_holds_live_file();

  // The hashing to hand to the reading of a command's output that will be node `next`'s text;
  // none for a small input or without a next node.
  EchoHashes follow(std::size_t input_size, std::string_view pipe_name,
                    const std::optional<std::string>& next) const;

 private:
  int ready_fd() const override;
  void open() override;

  struct Awaited;  // an arming that waits for its hash
  std::shared_ptr<Awaited> awaited_;
  CacheFolder& cache_;
  const bool nested_;
  std::unique_ptr<platform::ExpiryFile> armed_;
};

}  // namespace ravlo::orchestrator
