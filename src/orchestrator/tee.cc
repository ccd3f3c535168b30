#include "orchestrator/tee.h"

#include <fmt/format.h>
#include <re2/re2.h>

#include "orchestrator/unicode_classes.h"
#include "platform/clock.h"
#include "platform/fs.h"
#include "platform/path.h"
#include "platform/replace_file.h"

namespace ravlo::orchestrator {
namespace {

void replace_all(std::string& text, std::string_view from, std::string_view to) {
  for (auto at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
    text.replace(at, from.size(), to);
}

std::string file_name_safe(std::string name) {
  static const RE2 kUnsafe(with_unicode_classes(R"([^\w\-])"));
  RE2::GlobalReplace(&name, kUnsafe, "_");
  return name;
}

}  // namespace

std::string expand_tee_path(std::string_view path_template,
                            const std::optional<std::string>& tool_label) {
  std::string path(path_template);
  replace_all(path, "{iso_date}", platform::iso_date(platform::now_utc()));
  replace_all(path, "{tool_name}", file_name_safe(tool_label.value_or("unknown")));
  return path;
}

std::optional<std::string> tee_to_file(const config::TeeConfig& tee, std::string_view text,
                                       std::string_view label,
                                       const std::optional<std::string>& tool_label) {
  if (tee.sink != "file" || tee.path.empty()) return std::nullopt;
  auto path = expand_tee_path(tee.path, tool_label);
  if (path.find('\0') != std::string::npos) return std::nullopt;  // would open another file
  if (auto folder = platform::parent(path); folder && !folder->empty())
    platform::create_directories(*folder);
  std::string copy(text);
  copy += fmt::format("\n--- [Morvane: Tee @ {} | {}] ---\n", label,
                      platform::rfc3339(platform::now_utc()));
  auto written = tee.mode == "append" ? platform::write_file(path, copy, true)
                                      : platform::replace_file(path, copy);
  if (!written) return std::nullopt;
  return path;
}

}  // namespace ravlo::orchestrator
