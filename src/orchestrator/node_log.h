#pragma once
// Node log lines on standard error: one line per node event, when the pipe's `logging` or
// PIPE_LOG_LEVEL turns them on.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "config/records.h"

namespace ravlo::orchestrator {

// Decimal digits with "," between groups of three: 1,234,567.
std::string format_thousands(std::uint64_t n);

// The line (with its line feed) that the event prints, or nothing. Settings are resolved from
// the pipe's `logging` and the environment at every call. `event` is "entry" or "exit".
std::optional<std::string> node_log_line(const config::Pipe& pipe, std::string_view event,
                                         std::string_view label,
                                         const std::optional<std::string>& tool_label,
                                         std::uint64_t input_size, std::uint64_t output_size,
                                         double elapsed_ms, bool failed);

// Writes that line to standard error in one write; never fails.
void log_node_event(const config::Pipe& pipe, std::string_view event, std::string_view label,
                    const std::optional<std::string>& tool_label, std::uint64_t input_size,
                    std::uint64_t output_size, double elapsed_ms, bool failed);

}  // namespace ravlo::orchestrator
