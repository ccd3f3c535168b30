#include "orchestrator/echo_guard.h"

#include <charconv>
#include <optional>

#include <fmt/format.h>

#include "platform/clock.h"
#include "platform/fs.h"
#include "platform/path.h"
#include "platform/sha256.h"
#include "platform/utf8.h"

namespace ravlo::orchestrator {
namespace {

// A decimal floating-point number with an optional sign, and nothing else.
std::optional<double> parse_f64(std::string_view text) {
  if (text.starts_with('+') && !text.substr(1).starts_with('-')) text.remove_prefix(1);
  double value = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (text.empty() || ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

std::optional<double> stored_expiry(const std::string& path) {
  auto content = platform::read_text_file(path);
  if (!content) return std::nullopt;
  return parse_f64(platform::trim_unicode(*content));
}

}  // namespace

std::string echo_file_name(std::string_view text, std::string_view pipe_name,
                           std::string_view node_id) {
  auto digest = platform::sha256_hex({pipe_name, ":", node_id, ":", text});  // no copy of the text
  return fmt::format("echo_{}.tmp", digest.substr(0, 16));
}

bool check_echo_guard(std::string_view text, std::string_view pipe_name, std::string_view node_id) {
  if (text.size() < kEchoMinBytes) return false;
  auto folder = platform::join(platform::current_dir().value_or(""), ".pipe_cache");
  platform::create_directories(folder);
  auto path = platform::join(folder, echo_file_name(text, pipe_name, node_id));
  auto now = platform::unix_seconds(platform::now_utc());
  if (auto expiry = stored_expiry(path); expiry && *expiry > static_cast<double>(now)) return true;
  (void)platform::write_file(path, fmt::format("{}", now + kEchoWindowSeconds), false);
  return false;
}

}  // namespace ravlo::orchestrator
