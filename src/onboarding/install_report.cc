/*
 * Renders an installation-check JSON object as Markdown lines joined by line feeds: a heading, a
 * line for each component section present, the node resolution list, any update warning, and the
 * overall verdict. Every lookup goes through member(), which reads a missing key as null, so a
 * report of any shape renders. Strings pass through util::shown_text before they are shown.
 */
#include "onboarding/install_report.h"

#include <fmt/format.h>

#include <string_view>
#include <vector>

#include "json/member.h"
#include "util/shown_text.h"

namespace ravlo::onboarding {
namespace {

constexpr std::string_view kTick = "\u2714\uFE0F";
constexpr std::string_view kCross = "\u274C";

// One shared null is returned by reference for every missing member, so lookups never copy.
const nlohmann::json kMissing;

// A missing member reads as null.
const nlohmann::json& member(const nlohmann::json& value, const char* key) {
  const nlohmann::json* found = json::member(value, key);
  return found ? *found : kMissing;
}

bool is_true(const nlohmann::json& value) { return value.is_boolean() && value.get<bool>(); }

// A value of the report, on a line of its own: what it carries from a file (a path, a node's
// command) cannot forge another.
std::string text(const nlohmann::json& value, std::string_view otherwise = "") {
  // A non-string value, null included, shows as `otherwise`. For example, a node without
  // `resolved` shows "not found in PATH".
  return value.is_string() ? util::shown_text(value.get_ref<const std::string&>())
                           : std::string(otherwise);
}

std::string_view mark(const nlohmann::json& entry) {
  return is_true(member(entry, "ok")) ? kTick : kCross;
}

bool has(const nlohmann::json& report, const char* key) {
  return json::member(report, key) != nullptr;
}

}  // namespace

std::string render_install_report(nlohmann::json report) {
  std::vector<std::string> lines{"## Morvane Installation Report", ""};
  // A component line is printed whenever its key exists, even with a null value. The node list and
  // the warning are printed only when they are non-empty.
  if (has(report, "morvane")) {
    const auto& entry = member(report, "morvane");
    lines.push_back(fmt::format("{} **morvane**: {}", mark(entry), text(member(entry, "detail"))));
  }
  if (has(report, "pipes_config")) {
    const auto& entry = member(report, "pipes_config");
    lines.push_back(fmt::format("{} **pipes.json** (`{}`): {}", mark(entry),
                                text(member(entry, "path")), text(member(entry, "detail"))));
  }
  if (has(report, "quillon")) {
    const auto& entry = member(report, "quillon");
    if (is_true(member(entry, "ok")))
      lines.push_back(fmt::format("{} **quillon-cli**: {} \u2794 `{}`", kTick,
                                  text(member(entry, "version")), text(member(entry, "path"))));
    else
      lines.push_back(fmt::format("{} **quillon-cli**: {}", kCross, text(member(entry, "detail"))));
  }
  const auto& nodes = member(report, "nodes");
  if (nodes.is_array() && !nodes.empty()) {
    lines.push_back("");
    lines.push_back("### Pipe Node Resolution");
    for (const auto& node : nodes)
      lines.push_back(fmt::format("{} `{}` \u2794 `{}`", mark(node), text(member(node, "cmd")),
                                  text(member(node, "resolved"), "not found in PATH")));
  }
  const auto& warning = member(report, "update_warning");
  if (warning.is_string() && !warning.get_ref<const std::string&>().empty()) {
    lines.push_back("");
    lines.push_back(text(warning));
  }
  lines.push_back("");
  // The verdict depends only on `overall`, not on the marks of the lines above it.
  lines.push_back(install_report_passes(report)
                      ? "**Overall: \u2714\uFE0F All systems operational.**"
                      : "**Overall: \u274C Action required \u2794 see items above.**");
  // The lines are joined with no final line feed.
  return fmt::format("{}", fmt::join(lines, "\n"));
}

bool install_report_passes(const nlohmann::json& report) {
  return is_true(member(report, "overall"));
}

}  // namespace ravlo::onboarding
