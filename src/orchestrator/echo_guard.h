#pragma once
// Recognises a large text that the same node of the same pipe was given moments ago.
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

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

// From this size on, hashing the text costs more than looking at the folder first.
inline constexpr std::size_t kEchoBackgroundBytes = 8u << 20;

// The echo guard as one run consults it: the same answers and files as `check_echo_guard`, but
// large texts are hashed beside the run: a command's output while it arrives, as the text its
// successor will be given; and a large text that cannot be an echo is hashed, and its file
// written, while its node runs.
class RunEchoGuard {
 public:
  RunEchoGuard() = default;
  RunEchoGuard(const RunEchoGuard&) = delete;
  RunEchoGuard& operator=(const RunEchoGuard&) = delete;
  ~RunEchoGuard() { settle(); }

  // A background arming reads `text` until it is settled: keep the storage unchanged and
  // alive till then.
  bool check(std::string_view text, std::string_view pipe_name, std::string_view node_id);
  // The watch to hand to the reading of a command's output, which will be node `next_id`'s
  // text; none when not worth it (a small input) or there is no next node.
  platform::FillWatch* follow(std::size_t input_size, std::string_view pipe_name,
                              const std::optional<std::string>& next_id);
  // Once the reading is over: the output in `kept` becomes the next text unchanged (its
  // storage then counts as read until settled), or, when null, it does not.
  void followed(const std::string* kept);
  // Settles the armings that read the storage at `data`, before it is changed or freed; then
  // their files have been written (unless writing failed).
  void settle(const char* data);
  // Settles every arming.
  void settle();

 private:
  struct Pending {
    std::unique_ptr<platform::TrailingSha256> hash;
    const char* data;
    std::size_t size;
    std::string node_id;
    bool guess;  // a followed output that no node has been checked with yet
  };
  std::unique_ptr<platform::TrailingSha256> adopt(std::string_view text, std::string_view node_id);
  bool may_hold_echo(const std::string& folder, std::string_view node_id, std::int64_t now);
  void finish(Pending& pending);
  void settle_if(const std::function<bool(const Pending&)>& match);

  std::map<std::string, std::string, std::less<>> armed_;  // file name -> node id, by this run
  std::vector<Pending> pending_;
  std::unique_ptr<platform::TrailingSha256> following_;  // while a command's output is read
  std::string following_id_;
};

}  // namespace ravlo::orchestrator
