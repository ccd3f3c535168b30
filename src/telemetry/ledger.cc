#include "telemetry/ledger.h"

#include <fcntl.h>
#include <fmt/format.h>

#include <array>
#include <string_view>

#include "json/reader.h"
#include "platform/env.h"
#include "platform/fs.h"
#include "platform/held_folder.h"
#include "platform/path.h"
#include "platform/reach.h"
#include "telemetry/event.h"
#include "util/ascii.h"
#include "util/shown_text.h"

namespace ravlo::telemetry {
namespace {

constexpr std::array<const char*, 3> kProjectMarkers = {".pipe_identity", "pipes.json",
                                                        "pipes.toml"};

std::optional<std::string> non_empty_env(const char* name) {
  auto value = platform::env_var(name);
  if (value && !value->empty()) return value;
  return std::nullopt;
}

bool env_is_true(const char* name) {
  auto value = platform::env_var(name);
  return value && util::equals_ignoring_case(*value, "true");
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
  auto file =
      platform::open_file({folder.fd.get()}, ".gemini/settings.json", O_RDONLY, platform::kFound);
  auto text = file ? platform::read_text_from(file->get()) : fail("");
  if (!text) return false;
  auto doc = json::parse(*text);
  if (!doc || !doc->is_object()) return false;
  auto it = doc->find("QUILL_TELEMETRY_OPTED_IN");
  return it != doc->end() && it->is_string() &&
         util::equals_ignoring_case(it->get_ref<const std::string&>(), "false");
}

bool is_passed_over(const platform::FileError& error) {
  return error.refusal == platform::Refusal::theirs ||
         error.refusal == platform::Refusal::folder_theirs;
}

// The run goes on as it went; the user learns that its event is lost, once per process (a
// server would say it on every call).
void say_not_recorded(const std::string& path, std::string_view reason) {
  platform::say_once(fmt::format("ravlo: could not record the run in the ledger {}: {}\n",
                               util::shown_text(path), reason));
}

}  // namespace

platform::From LedgerLocation::from() const {
  if (!folder) return {};
  return {folder.get(), platform::parent(path).value_or("")};
}

std::string_view LedgerLocation::name() const {
  if (named) return path;
  return kLedgerFileName;
}

platform::Rule LedgerLocation::rule() const {
  if (named) return platform::kAsGiven;
  return platform::kKept;
}

LedgerLocation locate_telemetry_ledger() {
  for (const char* name : {"MRV_TELEMETRY_FILE", "PIPE_TELEMETRY_FILE"})
    if (auto path = non_empty_env(name)) return {.named = true, .path = *path};
  std::optional<platform::HeldFolder> chosen;
  walk_up_from_cwd([&](platform::HeldFolder& folder) {
    // Someone else's marker in a folder above (in /tmp, say) would hand them our events.
    for (const char* marker : kProjectMarkers)
      if (auto place = platform::reach({folder.fd.get()}, marker, platform::kFound);
          place && place->found()) {
        chosen = std::move(folder);
        return true;
      }
    return false;
  });
  if (!chosen) chosen = platform::working_folder();
  if (!chosen) return {.path = kLedgerFileName};
  return {.folder = std::move(chosen->fd), .path = platform::join(chosen->path, kLedgerFileName)};
}

platform::Reaching<platform::Fd> open_ledger(const LedgerLocation& ledger, int flags) {
  auto file =
      (flags & O_CREAT) != 0
          ? platform::open_or_make(ledger.from(), ledger.name(), flags & ~O_CREAT, ledger.rule())
          : platform::open_file(ledger.from(), ledger.name(), flags, ledger.rule());
  if (!file && is_passed_over(file.error()))
    platform::say_passed_over(file.error(),
                              ledger.named ? platform::Remedy::none : platform::Remedy::ledger_env);
  return file;
}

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
  if (auto dir = platform::parent(ledger.path); ledger.named && dir && !dir->empty())
    (void)platform::make_folders({}, *dir, ledger.rule());
  // Read access only to look back at the end; a file we may only write is appended to all the
  // same.
  auto file = open_ledger(ledger, O_RDWR | O_APPEND | O_CREAT);
  if (!file && file.error().errnum == EACCES)
    file = open_ledger(ledger, O_WRONLY | O_APPEND | O_CREAT);
  if (!file) {
    if (!is_passed_over(file.error()))  // that has been said, with the way round it
      say_not_recorded(ledger.path, platform::describe(file.error()));
    return;
  }
  // One write of the whole line: concurrent appenders never tear each other's lines.
  if (auto appended = platform::append_line_in_one_write(file->get(), *line); !appended)
    say_not_recorded(ledger.path, appended.error());
}

}  // namespace ravlo::telemetry
