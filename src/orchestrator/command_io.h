#pragma once
// A command node's child I/O: its input fed, its outputs collected and its exit awaited, all
// against the node's time-out.
#include <cstdint>
#include <string_view>

#include "platform/clock.h"
#include "platform/communicate.h"
#include "platform/process.h"

namespace ravlo::orchestrator {

using CommandOutput = platform::CommandOutput;

// The node's timer: now plus `timeout_ms`; none (never fires) when the sum leaves the clock's
// range. Made right after the child has started, so its start-up does not count.
platform::Deadline node_timer(std::uint64_t timeout_ms);

// Writes `text` to the child, collects its standard output and error and awaits its exit, until
// the timer fires; then the child is killed and awaited (errors ignored) and the result is
// timed out. `out_buffer` is storage to reuse for the standard output; `watch` is told as it
// fills; `gate` holds back the text's last byte until it opens.
CommandOutput run_command_io_with_timeout(platform::Deadline timer, platform::Child& child,
                                          std::string_view text, std::string out_buffer = {},
                                          platform::FillWatch* watch = nullptr,
                                          platform::InputGate* gate = nullptr);

}  // namespace ravlo::orchestrator
