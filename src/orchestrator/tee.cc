/*
 * Writes a copy of a node's text, followed by a marker line, into a file named by an expanded path
 * template. An optional `within` check may refuse the path or choose another one to write at. The
 * caller always gets back the path it asked for, never the rewritten one.
 */
#include "orchestrator/tee.h"

#include <fmt/format.h>
#include <re2/re2.h>

#include "orchestrator/unicode_classes.h"
#include "platform/clock.h"
#include "platform/fs.h"
#include "platform/path.h"
#include "platform/reach.h"
#include "platform/stream_io.h"
#include "util/shown_text.h"
#include "util/time_text.h"

namespace ravlo::orchestrator {
namespace {

// Each search resumes after the inserted text, so a replacement that itself contains `from` is not
// expanded again.
void replace_all(std::string& text, std::string_view from, std::string_view to) {
  for (auto at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
    text.replace(at, from.size(), to);
}

std::string file_name_safe(std::string name) {
  // Compiled once through the Unicode rewrite: "é" stays, while '/', '.' and braces become '_', so
  // the label cannot add folders or placeholders.
  static const RE2 kUnsafe(with_unicode_classes(R"([^\w\-])"));
  RE2::GlobalReplace(&name, kUnsafe, "_");
  return name;
}

// Opened as given, links of one's own followed; where others can write, their link or their
// file at the name is refused.
using platform::kAsGiven;

bool append_copy(const std::string& path, std::string_view copy) {
  auto file = platform::open_or_make({}, path, O_WRONLY | O_APPEND, kAsGiven);
  return file && platform::write_all(file->get(), copy);
}

}  // namespace

std::string expand_tee_path(std::string_view path_template,
                            const std::optional<std::string>& tool_label) {
  std::string path(path_template);
  // The date goes in first; the label that follows has its braces made '_', so it cannot bring
  // back a placeholder.
  replace_all(path, "{iso_date}", util::iso_date(platform::now_utc()));
  replace_all(path, "{tool_name}", file_name_safe(tool_label.value_or("unknown")));
  return path;
}

std::optional<std::string> tee_to_file(const config::TeeConfig& tee, std::string_view text,
                                       std::string_view label,
                                       const std::optional<std::string>& tool_label,
                                       const TeeWithin& within) {
  if (tee.sink != "file" || tee.path.empty()) return std::nullopt;
  const std::string asked = expand_tee_path(tee.path, tool_label);
  // A NUL byte would cut the path short when it reaches the system call.
  if (asked.find('\0') != std::string::npos) return std::nullopt;  // would open another file
  std::string path = asked;
  if (within) {
    // `within` either refuses, and the refusal is printed, or gives the path that is actually
    // written.
    auto allowed = within(asked);
    if (!allowed) {
      fmt::print(stderr, "ravlo: tee copy of {} left out: {}\n", util::shown_text(label),
                 util::shown_text(allowed.error()));
      return std::nullopt;
    }
    path = std::move(*allowed);
  }
  if (auto folder = platform::parent(path); folder && !folder->empty())
    (void)platform::make_folders({}, *folder, kAsGiven);  // the open then fails
  std::string copy(text);
  copy += fmt::format("\n--- [Morvane: Tee @ {} | {}] ---\n", label,
                      util::rfc3339(platform::now_utc()));
  const bool written = tee.mode == "append"
                           ? append_copy(path, copy)
                           : platform::replace_file({}, path, copy, kAsGiven).has_value();
  if (!written) return std::nullopt;
  // The asked path, not the one `within` chose, is what the caller records.
  return asked;
}

}  // namespace ravlo::orchestrator
