/*
 * Renders telemetry statistics and recent ledger events as Markdown for the stats and audit tools.
 * Each tool reads its optional arguments and passes them to the telemetry queries.
 */
#include "server/ledger_tools.h"

#include <fmt/format.h>

#include "server/tool_args.h"

namespace ravlo::server {
namespace {

std::string event_text(std::size_t position, const telemetry::TelemetryEvent& event) {
  // Percent removed from the original: 200 chars down to 50 gives 75.00, a final size larger than
  // the original gives a negative value, and a zero original gives 0 instead of a division by
  // zero.
  const double reduction =
      event.original_chars == 0
          ? 0.0
          : (1.0 - static_cast<double>(event.final_chars) / static_cast<double>(event.original_chars)) * 100.0;
  return fmt::format(
      "\n### Event {}\n- **Pipe Name:** {}\n- **Tool Name:** {}\n- **Original Size:** {} chars\n"
      "- **Final Size:** {} chars\n- **Reduction:** {:.2f}%\n- **Latency:** {:.2f}ms\n"
      "- **Platform:** {}\n- **Agent Label:** {}\n- **Session ID:** `{}`\n",
      position, event.pipe_name, event.tool_name, event.original_chars, event.final_chars,
      reduction, event.latency_ms, event.platform, event.agent, event.session_id);
}

}  // namespace

std::string balance_sheet_text(const telemetry::TelemetryStats& stats) {
  return fmt::format(
      "## 📊 Morvane Balance Sheet\n- **Signal Injected (Augmentation):** +{} chars\n"
      "- **Noise Incinerated (Reduction):** -{} chars\n- **Net Context {}:** {} chars\n"
      "- **Platform Events:** {}\n- **Avg Node Latency:** {:.2f}ms\n",
      stats.added_chars, stats.saved_chars, telemetry::net_word(stats),
      telemetry::net_magnitude(stats), stats.tool_calls, stats.avg_latency_ms);
}

std::string audit_text(const std::vector<telemetry::TelemetryEvent>& events) {
  if (events.empty()) return "No telemetry events found in the ledger.\n";
  std::string text = fmt::format("## Morvane Audit (Last {} Events)", events.size());
  // Events are numbered from 1 in the order they are loaded, and each is preceded by a line feed
  // on top of the one event_text begins with.
  for (std::size_t i = 0; i < events.size(); ++i) {
    text += '\n';
    text += event_text(i + 1, events[i]);
  }
  return text;
}

std::string get_pipe_stats(const nlohmann::json& args) {
  return balance_sheet_text(
      telemetry::compute_telemetry_stats(string_arg(args, "session_id"), number_arg(args, "last_hours")));
}

std::string pipe_audit_last(const nlohmann::json& args) {
  // Without a limit, only one event is shown.
  return audit_text(telemetry::load_recent_tool_calls(count_arg(args, "limit").value_or(1)));
}

}  // namespace ravlo::server
