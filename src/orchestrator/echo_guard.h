#pragma once
// Recognises a large text that the same node of the same pipe was given moments ago.
#include <cstdint>
#include <functional>
#include <future>
#include <map>
#include <string>
#include <string_view>
#include <vector>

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
// a large text that cannot be an echo is hashed, and its file written, on a background thread
// while its node runs.
class RunEchoGuard {
 public:
  RunEchoGuard() = default;
  RunEchoGuard(const RunEchoGuard&) = delete;
  RunEchoGuard& operator=(const RunEchoGuard&) = delete;
  ~RunEchoGuard() { settle(); }

  // A background arming reads `text` until it is settled: keep the storage unchanged and
  // alive till then.
  bool check(std::string_view text, std::string_view pipe_name, std::string_view node_id);
  // Settles the armings that read the storage at `data`, before it is changed or freed; then
  // their files have been written (unless writing failed).
  void settle(const char* data);
  // Settles every arming.
  void settle();

 private:
  struct Pending {
    std::future<std::string> name;
    const char* data;
    std::string node_id;
  };
  bool may_hold_echo(const std::string& folder, std::string_view node_id, std::int64_t now);
  void finish(Pending& pending);
  void settle_if(const std::function<bool(const Pending&)>& match);

  std::map<std::string, std::string, std::less<>> armed_;  // file name -> node id, by this run
  std::vector<Pending> pending_;
};

}  // namespace ravlo::orchestrator
