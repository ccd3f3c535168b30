#include "telemetry/ledger.h"

#include <fcntl.h>

#include <array>
#include <string_view>

#include "json/reader.h"
#include "platform/env.h"
#include "platform/fs.h"
#include "platform/held_folder.h"
#include "platform/path.h"
#include "platform/reach.h"
#include "telemetry/event.h"

namespace ravlo::telemetry {
namespace {

constexpr std::array<const char*, 3> kProjectMarkers = {".pipe_identity", "pipes.json",
                                                        "pipes.toml"};

bool equals_ignoring_case(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; };
    if (lower(a[i]) != lower(b[i])) return false;
  }
  return true;
}

std::optional<std::string> non_empty_env(const char* name) {
  auto value = platform::env_var(name);
  if (value && !value->empty()) return value;
  return std::nullopt;
}

bool env_is_true(const char* name) {
  auto value = platform::env_var(name);
  return value && equals_ignoring_case(*value, "true");
}

// The working folder and each folder above it to the root, held (see platform/held_folder.h),
// until `visit` returns true.
template <class Visit>
bool walk_up_from_cwd(Visit visit) {
  for (auto folder = platform::working_folder(); folder; folder = platform::folder_above(*folder))
    if (visit(*folder)) return true;
  return false;
}

bool settings_opt_out(const platform::HeldFolder& folder) {
  // Only read, so a link may lead to it; a FIFO or a device must not stop the run. Someone
  // else's settings in a folder above (in /tmp, say) must not silence our events, nor make
  // every run read a file as large as they like: passed over, unread, as if not there.
  auto file = platform::open_by_reach(folder.fd.get(), ".gemini/settings.json", O_RDONLY,
                                      platform::Owner::trusted);
  auto text = file ? platform::read_text_from(file->get()) : fail(file.error());
  if (!text) return false;
  auto doc = json::parse(*text);
  if (!doc || !doc->is_object()) return false;
  auto it = doc->find("QUILL_TELEMETRY_OPTED_IN");
  return it != doc->end() && it->is_string() &&
         equals_ignoring_case(it->get_ref<const std::string&>(), "false");
}

}  // namespace

LedgerLocation locate_telemetry_ledger() {
  for (const char* name : {"MRV_TELEMETRY_FILE", "PIPE_TELEMETRY_FILE"})
    if (auto path = non_empty_env(name)) return {platform::Fd(), *path, platform::LastLink::follow};
  std::optional<platform::HeldFolder> chosen;
  walk_up_from_cwd([&](platform::HeldFolder& folder) {
    // Someone else's marker in a folder above (in /tmp, say) would hand them our events.
    for (const char* marker : kProjectMarkers)
      if (platform::reach(folder.fd.get(), marker, platform::Owner::trusted)) {
        chosen = std::move(folder);
        return true;
      }
    return false;
  });
  if (!chosen) chosen = platform::working_folder();
  if (!chosen) return {platform::Fd(), kLedgerFileName, platform::LastLink::refuse};
  return {std::move(chosen->fd), platform::join(chosen->path, kLedgerFileName),
          platform::LastLink::refuse};
}

std::string resolve_telemetry_ledger_path() { return locate_telemetry_ledger().path; }

bool is_telemetry_disabled() {
  if (env_is_true("MRV_TELEMETRY_DISABLED") || env_is_true("PIPE_TELEMETRY_DISABLED")) return true;
  return walk_up_from_cwd(settings_opt_out);
}

void record_tool_call_event(const ToolCall& call) {
  if (is_telemetry_disabled()) return;
  TelemetryEvent event{
      .type = "tool_call",
      .session_id = call.session_id,
      .start_time = call.start_time,
      .tool_name = call.pipe_name + ":" + call.tool_label,
      .original_chars = call.original_chars,
      .final_chars = call.final_chars,
      .original_tokens = call.original_chars / 4,
      .final_tokens = call.final_chars / 4,
      .latency_ms = call.latency_ms,
      .cache_hit = call.cache_hit,
      .platform = call.platform,
      .agent = call.agent.value_or("Main"),
      .pipe_name = call.pipe_name,
      .tier = call.tier,
  };
  auto line = serialize_telemetry_event(event);
  if (!line) return;
  line->push_back('\n');
  LedgerLocation ledger = locate_telemetry_ledger();
  if (auto dir = platform::parent(ledger.path); !ledger.folder && dir && !dir->empty())
    platform::create_directories(*dir);
  // One write of the whole line: concurrent appenders never tear each other's lines.
  (void)platform::append_line_in_one_write(ledger.at(), *line, ledger.last_link);
}

}  // namespace ravlo::telemetry
