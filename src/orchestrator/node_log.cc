/*
 * Builds and prints one standard error line for a node's entry or exit event. node_log_line
 * decides whether anything prints, reading the pipe's `logging` settings first and the environment
 * second. The chosen fields are each rendered by field_part from an Event, and the parts are
 * joined with " | " behind a prefix.
 */
#include "orchestrator/node_log.h"

#include <fmt/format.h>
#include <unistd.h>

#include <algorithm>
#include <vector>

#include "platform/env.h"
#include "platform/stream_io.h"
#include "util/ascii.h"
#include "util/shown_text.h"

namespace ravlo::orchestrator {
namespace {

// The order used when the pipe names no fields.
const std::vector<std::string> kDefaultFields = {"trigger", "node", "tokens", "timing"};

// It holds views and a reference into the caller's values, so it must not outlive the call that
// builds it.
struct Event {
  bool exit;
  std::string_view label;
  const std::optional<std::string>& tool_label;
  std::uint64_t in, out;
  double elapsed_ms;
  bool failed;
};

// The difference is taken larger minus smaller to avoid unsigned wrap. For example, 1000 in and
// 750 out give "1,000 → 750 chars (-250 | -25.0%)". An empty input gives 0.0%.
std::string sizes_part(std::uint64_t in, std::uint64_t out) {
  std::string diff =
      fmt::format("{}{}", out < in ? '-' : '+', format_thousands(out < in ? in - out : out - in));
  double percent = in == 0 ? 0.0
                           : (static_cast<double>(out) - static_cast<double>(in)) /
                                 static_cast<double>(in) * 100.0;
  return fmt::format("{} \u2192 {} chars ({} | {:.1f}%)", format_thousands(in),
                     format_thousands(out), diff, percent);
}

// The node field shows "→ label" on entry and ✓ or ✗ on exit. Tokens and timing show only on exit.
// An unknown field name adds nothing.
std::optional<std::string> field_part(std::string_view field, const Event& e) {
  if (field == "trigger") {
    if (!e.tool_label) return std::nullopt;
    return fmt::format("trigger:{}", util::shown_text(*e.tool_label));
  }
  if (field == "node") {
    if (!e.exit) return fmt::format("\u2192 {}", util::shown_text(e.label));
    return fmt::format("{} {}", e.failed ? "\u2717" : "\u2713", util::shown_text(e.label));
  }
  if (!e.exit) return std::nullopt;
  if (field == "tokens") return sizes_part(e.in, e.out);
  if (field == "timing") {
    double seconds = e.elapsed_ms / 1000.0;
    // Under one second two decimals are kept, so 250 ms gives "0.25s"; otherwise one decimal, so
    // 1530 ms gives "1.5s".
    return e.elapsed_ms < 1000.0 ? fmt::format("{:.2f}s", seconds) : fmt::format("{:.1f}s", seconds);
  }
  return std::nullopt;
}

}  // namespace

std::string format_thousands(std::uint64_t n) {
  auto digits = std::to_string(n);
  std::string out;
  for (std::size_t i = 0; i < digits.size(); ++i) {
    // A comma goes before each digit that has a multiple of three digits from it to the end: for
    // 1234567, the digit at index 1 has six left, which gives "1,234,567".
    if (i > 0 && (digits.size() - i) % 3 == 0) out.push_back(',');
    out.push_back(digits[i]);
  }
  return out;
}

std::optional<std::string> node_log_line(const config::Pipe& pipe, std::string_view event,
                                         std::string_view label,
                                         const std::optional<std::string>& tool_label,
                                         std::uint64_t input_size, std::uint64_t output_size,
                                         double elapsed_ms, bool failed) {
  static const config::PipeLogging kUnset;
  const auto& logging = pipe.logging ? *pipe.logging : kUnset;
  auto env_level = platform::env_var("PIPE_LOG_LEVEL");
  // An unset `enabled` follows whether PIPE_LOG_LEVEL exists at all, whatever its value.
  if (!logging.enabled.value_or(env_level.has_value())) return std::nullopt;

  // Only "compact" (in any case) has an effect: it hides entry events.
  auto level = logging.level ? logging.level : env_level;
  if (event == "entry" && util::equals_ignoring_case(level.value_or("compact"), "compact"))
    return std::nullopt;

  Event e{event == "exit", label, tool_label, input_size, output_size, elapsed_ms, failed};
  std::vector<std::string> parts;
  // The pipe's fields replace the defaults entirely. If no field yields a part, no line is
  // printed.
  for (const auto& field : logging.fields ? *logging.fields : kDefaultFields)
    if (auto part = field_part(field, e)) parts.push_back(std::move(*part));
  if (parts.empty()) return std::nullopt;

  // The prefix is the pipe's, else PIPE_LOG_PREFIX, else "[PIPE]".
  auto prefix = logging.prefix ? *logging.prefix
                               : platform::env_var("PIPE_LOG_PREFIX").value_or("[PIPE]");
  return fmt::format("{} {}\n", util::shown_text(prefix), fmt::join(parts, " | "));
}

void log_node_event(const config::Pipe& pipe, std::string_view event, std::string_view label,
                    const std::optional<std::string>& tool_label, std::uint64_t input_size,
                    std::uint64_t output_size, double elapsed_ms, bool failed) {
  if (auto line = node_log_line(pipe, event, label, tool_label, input_size, output_size,
                                elapsed_ms, failed))
    (void)platform::write_all(STDERR_FILENO, *line);
}

}  // namespace ravlo::orchestrator
