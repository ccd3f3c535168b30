/*
 * Reads the ledger once per query and folds its events into totals or a list of recent calls.
 * compute_telemetry_stats filters by session and, when asked, by age, against one clock reading
 * taken before the scan. Each event is dated from start_time, else timestamp, in any of four text
 * forms. A failed scan yields empty results rather than partial ones.
 */
#include "telemetry/stats.h"

#include <charconv>
#include <cmath>
#include <deque>

#include "platform/clock.h"
#include "telemetry/clock_parse.h"
#include "telemetry/ledger.h"
#include "telemetry/ledger_scan.h"

namespace ravlo::telemetry {
namespace {

// Seconds since the epoch as a decimal number; the fraction is the sub-second part.
std::optional<EpochTime> parse_unix_seconds(std::string_view text) {
  // The sign is taken off by hand, and the next character must be a digit or a point, which keeps
  // "inf", "nan" or a second sign out of from_chars.
  bool negative = text.starts_with('-');
  if (negative || text.starts_with('+')) text.remove_prefix(1);
  if (text.empty() || !((text.front() >= '0' && text.front() <= '9') || text.front() == '.'))
    return std::nullopt;
  double value = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (ec != std::errc() || end != text.data() + text.size() || !std::isfinite(value)) return std::nullopt;
  if (negative) value = -value;
  double whole = std::trunc(value);
  // Keeps the conversion to int64 in range; make_epoch_time then applies the narrower year range.
  if (std::fabs(whole) >= 9.2e18) return std::nullopt;
  double frac = value - whole;
  // The fraction counts only when positive: "-1.5" gives whole -1 and frac -0.5, so seconds -1 and
  // 0 nanoseconds.
  auto nanos = frac > 0 ? static_cast<std::uint32_t>(frac * 1e9) : 0u;
  return make_epoch_time(static_cast<std::int64_t>(whole), nanos);
}

std::optional<EpochTime> event_time(const TelemetryEvent& event) {
  const std::string& text = !event.start_time.empty() ? event.start_time : event.timestamp;
  if (text.empty()) return std::nullopt;
  if (auto t = parse_asctime_epoch(text)) return t;
  if (auto t = parse_rfc3339_epoch(text)) return t;
  if (auto t = parse_rfc2822_epoch(text)) return t;
  return parse_unix_seconds(text);
}

EpochTime epoch_now() {
  auto ns = platform::now_utc().time_since_epoch().count();
  std::int64_t secs = ns / 1'000'000'000, rem = ns % 1'000'000'000;
  // Floors the split so nanoseconds stay in 0..999999999: a count of -1 gives rem 999999999 and
  // secs -1.
  if (rem < 0) rem += 1'000'000'000, --secs;
  return {secs, static_cast<std::uint32_t>(rem)};
}

// Whole seconds from `then` to `now`, truncated toward zero.
std::int64_t age_seconds(EpochTime now, EpochTime then) {
  std::int64_t secs = now.seconds - then.seconds;
  std::int64_t nanos = static_cast<std::int64_t>(now.nanos) - then.nanos;
  // Borrows across the nanoseconds: now {10, 100}, then {5, 900} gives 5 seconds less 800 ns, so
  // 4; reversed, -5 becomes -4.
  if (secs > 0 && nanos < 0) --secs;
  if (secs < 0 && nanos > 0) ++secs;
  return secs;
}

// The window keeps events it cannot date, events in the future, and everything when
// `last_hours` is not a number.
bool within_window(const TelemetryEvent& event, EpochTime now, double last_hours) {
  auto when = event_time(event);
  if (!when) return true;
  // Written as a negation so a NaN last_hours, for which every comparison is false, keeps the
  // event; a future event has a negative age and is kept too.
  return !(static_cast<double>(age_seconds(now, *when)) > last_hours * 3600.0);
}

}  // namespace

TelemetryStats compute_telemetry_stats(const std::optional<std::string>& session,
                                       std::optional<double> last_hours) {
  const EpochTime now = epoch_now();
  TelemetryStats stats;
  double latency_sum = 0;
  bool read = scan_ledger(locate_telemetry_ledger(), kLedgerChunkBytes, [&](TelemetryEvent&& e) {
    if (session && e.session_id != *session) return;
    if (last_hours && !within_window(e, now, *last_hours)) return;
    if (e.type == "tool_call") {
      ++stats.tool_calls;
      latency_sum += e.latency_ms;
      if (e.final_chars > e.original_chars) stats.added_chars += e.final_chars - e.original_chars;
      else stats.saved_chars += e.original_chars - e.final_chars;
    } else if (e.type == "fallback") {
      ++stats.fallbacks;
    } else if (e.type == "bypass") {
      ++stats.bypasses;
    } else if (e.type == "unmapped") {
      ++stats.unmapped;
    }
  });
  // A ledger that is missing or fails to read yields default stats, dropping the counts gathered
  // so far.
  if (!read) return {};
  // The unsigned difference wraps when more was saved, and the conversion gives the negative net:
  // added 10, saved 30 gives -20.
  stats.net_chars = static_cast<std::int64_t>(stats.added_chars - stats.saved_chars);
  if (stats.tool_calls > 0) stats.avg_latency_ms = latency_sum / static_cast<double>(stats.tool_calls);
  return stats;
}

const char* net_word(const TelemetryStats& stats) { return stats.net_chars < 0 ? "Saved" : "Added"; }

std::uint64_t net_magnitude(const TelemetryStats& stats) {
  const auto net = static_cast<std::uint64_t>(stats.net_chars);
  // Negating in unsigned arithmetic gives the magnitude: net_chars -20 converts to 2^64 - 20, and
  // 0 minus that is 20.
  return stats.net_chars < 0 ? 0 - net : net;
}

std::vector<TelemetryEvent> load_recent_tool_calls(std::size_t limit) {
  if (limit == 0) return {};
  std::deque<TelemetryEvent> newest;  // only the last `limit` are ever needed
  bool read = scan_ledger(locate_telemetry_ledger(), kLedgerChunkBytes, [&](TelemetryEvent&& e) {
    if (e.type != "tool_call") return;
    if (newest.size() == limit) newest.pop_front();
    newest.push_back(std::move(e));
  });
  if (!read) return {};
  // Reverse iterators return the newest call first.
  return {std::make_move_iterator(newest.rbegin()), std::make_move_iterator(newest.rend())};
}

}  // namespace ravlo::telemetry
