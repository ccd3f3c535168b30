#pragma once
// Recognises a large text that the same node of the same pipe is at work on. State lives in
// ".pipe_cache" under the working directory; every file-system failure is silent and counts as
// no echo. The guard works out the texts' hashes itself: nothing else knows of them.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "orchestrator/cache_folder.h"
#include "platform/communicate.h"
#include "platform/expiry_file.h"
#include "platform/fill_watch.h"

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

// From this size on, a text is hashed on a helper thread: a child's input beside the child, a
// child's output as it arrives.
inline constexpr std::size_t kEchoBackgroundBytes = 8u << 20;

// The echo guard as one run consults it. A node's text is an echo while the node's echo file
// holds a time to come: the node is at work on that text (in this process or another: a pipe
// that reaches itself), or someone set the file ahead. Only a nested run (one whose environment
// has the mark) passes a node over, and it knows the text's hash before the node starts; any
// other run gives what a run alone gives, whatever runs beside it or ran before. Every run has
// the file of a node that is not passed over armed while the node works on the text, and set to
// the moment it ends by `release`, so that the same text visited again runs the node again.
//
// The guard works a large text's hash out on a helper thread, and that thread reads the text's
// storage: from `follow` on, as a child's output arrives that is to be the next text, or from
// `gate` on, beside the child it is given to; in a run that is not nested, the node's file is
// armed once the hash is known, before the child can have the whole text. The thread reads the
// storage until `replaced` says the text is another, or `settle` says every text goes.
class RunEchoGuard final {
 public:
  // The echo files live in `cache`, the run's cache folder. Whether the run is nested is read
  // from the process environment.
  explicit RunEchoGuard(CacheFolder& cache);
  ~RunEchoGuard();  // settles
  RunEchoGuard(const RunEchoGuard&) = delete;
  RunEchoGuard& operator=(const RunEchoGuard&) = delete;

  // Whether `text`, the current text, is an echo for node `id`. A check begins a node's visit:
  // what an earlier one armed is released first. For a node that is not passed over, the file is
  // armed here, or, for a large text in a run that is not nested, by `gate` or `arm`.
  bool check(std::string_view text, std::string_view pipe_name, const std::string& id);

  // For a node whose child is given the current text, `text`: what holds back the text's last
  // byte until the node's file is armed, its hash being worked out meanwhile; none when the file
  // needs nothing more (then it is armed, or cannot be).
  std::unique_ptr<platform::InputGate> gate(std::string_view text);
  // Arms the node's file now, once its hash is known, for a node that hands `text`, the current
  // text, on other than as a child's input.
  void arm(std::string_view text);
  // The node has ended (whatever its outcome): its file holds the moment, and counts no more.
  // An arming still waiting for its hash is dropped: nothing was given the whole text.
  void release();

  // What hashes, as it arrives, the output of a child given `input_size` bytes, as node `next`'s
  // text; none for a small input or without a next node. It reads the output's storage while it
  // fills, until it is stopped (see FillWatch) or given back.
  std::unique_ptr<platform::FillWatch> follow(std::size_t input_size, std::string_view pipe_name,
                                              const std::optional<std::string>& next) const;
  // `follow`, a watch that `follow` gave, back once its output is whole: when that output is to
  // be the next text as it is, in the same storage (`next_text`), its hashing goes on for it;
  // otherwise it stops here.
  void end_follow(std::unique_ptr<platform::FillWatch> follow,
                  std::optional<std::string_view> next_text);
  // The current text is now `text`: no hashing reads the one before, and a hashing given back
  // for `text` goes on as the current text's.
  void replaced(std::string_view text);
  // No hashing reads any text from now on.
  void settle();

  // Whether this process runs a nested run: its environment has the mark.
  static bool run_is_nested();

 private:
  class Hashing;
  class Gate;
  // An arming that waits for the text's hash.
  struct Pending {
    std::string pipe_name, id;
    HeldCache folder;
    std::int64_t now;  // of the check
  };
  void arm_with(const Pending& pending, std::string_view digest);
  void arm_when_known();  // `pending_` by `current_`, once its digest is there

  CacheFolder& cache_;
  const bool nested_;
  std::unique_ptr<Hashing> current_;  // of the current text, for one node's key
  std::unique_ptr<Hashing> next_;     // of the output that is to be the next text
  std::optional<Pending> pending_;
  std::unique_ptr<platform::ExpiryFile> armed_;
};

}  // namespace ravlo::orchestrator
