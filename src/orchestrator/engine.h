#pragma once
// The pipe engine: walks a pipe's node graph over one text. A run never fails outward; every
// failure becomes the returned text, with the records gathered so far.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "config/records.h"
#include "orchestrator/pipe_vars.h"
#include "orchestrator/records.h"
#include "platform/fill_watch.h"

namespace ravlo::orchestrator {

// The input's hash for the first node's echo check, worked out while it was read.
struct InputHash {
  const char* data = nullptr;  // the bytes it is of: the input's, or it is not used
  std::size_t size = 0;
  std::string id, digest;  // the node's id, the SHA-256 in hexadecimal
};

struct RunOptions {
  std::optional<std::string> tool_name = {};        // the caller; for children, logs and tees
  std::optional<std::string> agent_label = {};      // the agent that produced the input
  std::optional<std::string> manifest_target = {};  // none or "": no manifest; "auto"; a path
  std::optional<PipeVars> vars = {};                // pipe variables given for this run
  std::optional<InputHash> input_hash = {};
};

// When the working folder holds a live echo file, the first echo check of a run over a large
// input waits for its hash: this works it out beside the reading of the input instead.
class InputHashing {
 public:
  explicit InputHashing(const config::Pipe& pipe);
  ~InputHashing();
  InputHashing(const InputHashing&) = delete;
  InputHashing& operator=(const InputHashing&) = delete;

  // For the reading, told as the bytes arrive; none for a pipe without nodes.
  platform::FillWatch* watch();
  // Waits for the hash of `text`, the bytes the watch was last told of (none when it was not
  // worked out); from then on nothing reads them.
  std::optional<InputHash> finish(std::string_view text);

 private:
  class Watch;
  std::unique_ptr<Watch> watch_;
};

// The time-out of a node without `timeout`: PIPE_NODE_TIMEOUT_MS as a strict unsigned decimal,
// else 30000 ms. `ravlo tool` waits for its server as long.
std::uint64_t default_timeout_ms();

// A time-out in seconds as the texts show it, exact to the millisecond: "30", "0.5", "1.25".
std::string timeout_seconds(std::uint64_t ms);

// Runs `pipe` over `input`. The text moves from node to node without copies.
PipeRunResult run_pipe(const config::Pipe& pipe, const config::ServerMap& servers,
                       std::string input, RunOptions options = {});

}  // namespace ravlo::orchestrator
