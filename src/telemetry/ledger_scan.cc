#include "telemetry/ledger_scan.h"

#include <fcntl.h>

#include <cstring>
#include <string_view>

#include "platform/stream_io.h"
#include "util/utf8.h"

namespace ravlo::telemetry {
namespace {

// A blank line (Unicode white space only) is no record; a line that does not read, one that is
// not UTF-8 among them, is skipped.
void read_line(std::string_view line, const std::function<void(TelemetryEvent&&)>& on_event) {
  if (!util::is_valid_utf8(line) || util::trim_unicode(line).empty()) return;
  if (auto event = deserialize_telemetry_event(line)) on_event(std::move(*event));
}

// Every complete line of `text` (which ends with a line feed).
void read_lines(std::string_view text, const std::function<void(TelemetryEvent&&)>& on_event) {
  while (!text.empty()) {
    const char* nl = static_cast<const char*>(std::memchr(text.data(), '\n', text.size()));
    std::size_t len = static_cast<std::size_t>(nl - text.data());
    std::string_view line = text.substr(0, len);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    read_line(line, on_event);
    text.remove_prefix(len + 1);
  }
}

}  // namespace

bool scan_ledger(const LedgerLocation& ledger, std::size_t chunk_bytes,
                 const std::function<void(TelemetryEvent&&)>& on_event) {
  auto file = open_ledger(ledger, O_RDONLY);
  if (!file) return false;
  std::string buffer(chunk_bytes < 16 ? 16 : chunk_bytes, '\0');
  std::size_t held = 0;  // bytes of an unfinished line at the start of the buffer
  for (;;) {
    if (held == buffer.size()) buffer.resize(buffer.size() * 2);  // one line longer than a chunk
    platform::IoResult<std::size_t> read =
        platform::read_some(file->get(), buffer.data() + held, buffer.size() - held);
    if (!read) return false;
    std::size_t n = *read;
    if (n == 0) break;
    const char* base = buffer.data();
    std::size_t last_nl = std::string_view(base + held, n).rfind('\n');
    if (last_nl == std::string_view::npos) {
      held += n;
      continue;
    }
    std::size_t complete = held + last_nl + 1;
    held += n;
    read_lines(std::string_view(base, complete), on_event);
    std::memmove(buffer.data(), base + complete, held - complete);
    held -= complete;
  }
  read_line(std::string_view(buffer.data(), held), on_event);  // a last line without its line feed
  return true;
}

}  // namespace ravlo::telemetry
