/*
 * Masks the clock-dependent fields of ledger lines and banners with regular expressions. It also
 * builds the masked line expected for one event and both balance-sheet texts from one shared block
 * of lines. The static regexes are built on first use only.
 */
#include "support/ledger_text.h"

#include <fmt/format.h>

#include <nlohmann/json.hpp>
#include <regex>

namespace ravlo::test {

std::string mask_ledger_times(const std::string& text) {
  static const std::regex start(
      R"re("start_time":"\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d(\.\d{3}|\.\d{6}|\.\d{9})?\+00:00")re");
  // The comma is part of the match, so only a decimal latency followed by another field is masked.
  // For example, "latency_ms":1.5e-05, becomes "latency_ms":0,.
  static const std::regex latency(R"re("latency_ms":\d+\.\d+(e-\d+)?,)re");
  std::string masked = std::regex_replace(text, start, R"("start_time":"T")");
  return std::regex_replace(masked, latency, R"("latency_ms":0,)");
}

std::string mask_banner_latency(const std::string& text) {
  // Exactly one decimal digit must come before "ms". "12.3ms" is masked, but "12.34ms" and "12ms"
  // are not.
  static const std::regex latency("\u26a1 Latency: \\d+\\.\\dms\n");
  return std::regex_replace(text, latency, "\u26a1 Latency: Nms\n");
}

std::string masked_ledger_line(const LedgerEvent& e) {
  // Each text goes through a JSON dump, so its quotes and escapes come out as JSON writes them.
  auto q = [](const std::string& s) { return nlohmann::json(s).dump(); };
  // Doubled braces are literal braces for fmt. Tokens are chars divided by four, rounded down, so
  // 10 chars give 2 tokens.
  return fmt::format(
      R"({{"type":"tool_call","session_id":{},"start_time":"T","tool_name":{},"original_chars":{},)"
      R"("final_chars":{},"original_tokens":{},"final_tokens":{},"latency_ms":0,"cache_hit":false,)"
      R"("platform":{},"agent":"Main","pipe_name":{},"tier":"tier","reason":"","timestamp":""}})"
      "\n",
      q(e.session), q(e.tool_name), e.original_chars, e.final_chars, e.original_chars / 4,
      e.final_chars / 4, q(e.platform), q(e.pipe_name));
}

namespace {

std::string balance_lines(const std::string& added, const std::string& saved, const std::string& net,
                          const std::string& events, const std::string& latency) {
  // `net` brings its own label tail, so "Saved:** 5" gives the line "- **Net Context Saved:** 5
  // chars".
  return "- **Signal Injected (Augmentation):** +" + added +
         " chars\n- **Noise Incinerated (Reduction):** -" + saved + " chars\n- **Net Context " +
         net + " chars\n- **Platform Events:** " + events + "\n- **Avg Node Latency:** " + latency +
         "ms\n";
}

}  // namespace

std::string balance_sheet(const std::string& added, const std::string& saved, const std::string& net,
                          const std::string& events, const std::string& latency) {
  // The stats form starts with a line feed and ends with a blank line.
  return "\n## Morvane Balance Sheet\n" + balance_lines(added, saved, net, events, latency) + "\n";
}

std::string tool_balance_sheet(const std::string& added, const std::string& saved,
                               const std::string& net, const std::string& events,
                               const std::string& latency) {
  // The tool form starts at its heading and ends right after the latency line.
  return "## \U0001F4CA Morvane Balance Sheet\n" + balance_lines(added, saved, net, events, latency);
}

}  // namespace ravlo::test
