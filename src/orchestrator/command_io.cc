/*
 * Thin wrappers over the platform clock and platform::communicate: node_timer reads the clock when
 * it is called, so where the caller places that call decides what the time-out counts.
 */
#include "orchestrator/command_io.h"

namespace ravlo::orchestrator {

platform::Deadline node_timer(std::uint64_t timeout_ms) {
  return platform::deadline_after_ms(platform::now_instant(), timeout_ms);
}

CommandOutput run_command_io_with_timeout(platform::Deadline timer, platform::Child& child,
                                          std::string_view text, std::string out_buffer,
                                          platform::FillWatch* watch, platform::InputGate* gate) {
  return platform::communicate(child, text, timer, std::move(out_buffer), watch, gate);
}

}  // namespace ravlo::orchestrator
