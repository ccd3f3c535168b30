/*
 * Chooses a pipe by walking the configured mappings in order. Each trigger is read as a tool-name
 * pattern, a size threshold or the word "default". The host agent is named by the first known
 * environment variable that is set.
 */
#include "orchestrator/routing.h"

#include <re2/re2.h>

#include "orchestrator/unicode_classes.h"
#include "platform/env.h"
#include "util/number.h"

namespace ravlo::orchestrator {
namespace {

constexpr std::string_view kToolPrefix = "tool:";
constexpr std::string_view kSizePrefix = "size:>";

// Every repeat of the prefix is removed, so "tool:tool:x" leaves "x".
std::string_view strip_all(std::string_view text, std::string_view prefix) {
  while (text.starts_with(prefix)) text.remove_prefix(prefix.size());
  return text;
}

bool trigger_matches(std::string_view trigger, std::string_view key, std::uint64_t size) {
  // Triggers shorter than five characters, such as "" or "any", never match; "tool:" alone, with
  // an empty pattern, does.
  if (trigger.size() < 5) return false;
  if (trigger.starts_with(kToolPrefix)) {
    RE2::Options options;
    options.set_log_errors(false);
    // Compiled afresh on every call: mappings are few and may change between calls.
    RE2 pattern("(?i)" + with_unicode_classes(strip_all(trigger, kToolPrefix)), options);
    // A pattern that RE2 refuses makes this mapping fail quietly, since errors are not logged, and
    // the search moves on to the next mapping.
    return pattern.ok() && RE2::PartialMatch(key, pattern);
  }
  if (trigger.starts_with(kSizePrefix)) {
    auto limit = util::parse_u64_strict(strip_all(trigger, kSizePrefix));
    // "size:>1000" matches a size of 1001 but not 1000; a limit that does not parse never matches.
    return limit && size > *limit;
  }
  return trigger == "default";
}

struct AgentVariable {
  const char* name;
  const char* label;
};

// Checked in this order: the first variable set wins, so its row decides the label.
constexpr AgentVariable kAgentVariables[] = {
    {"ANTIGRAVITY_AGENT", "Google Antigravity"},
    {"OPENCODE", "OpenCode"},
    {"OPENCODE_PID", "OpenCode"},
    {"PI_CODING_AGENT_DIR", "Pi"},
    {"CURSOR_TRACE_ID", "Cursor"},
    {"VSCODE_PID", "VSCode"},
    {"WINDSURF_TOOL_ARGS", "Windsurf"},
    {"__KIRO_MCP", "Kiro"},
    {"CONTINUE_SERVER_PORT", "Continue"},
    {"JETBRAINS_IDE_URL", "JetBrains"},
    {"CLINE_TASK_ID", "Cline"},
    {"CLAUDE_TOOL_NAME", "Claude Desktop"},
    {"GEMINI_SESSION_ID", "Gemini CLI"},
};

}  // namespace

std::optional<std::string> match_mapping(const std::vector<config::Mapping>& mappings,
                                         std::string_view key, std::uint64_t size) {
  // The first matching mapping wins, so a "default" placed before other mappings hides them; with
  // no match the result is empty.
  for (const auto& mapping : mappings)
    if (trigger_matches(mapping.trigger, key, size)) return mapping.pipe;
  return std::nullopt;
}

std::string detect_agent_platform() {
  for (const auto& variable : kAgentVariables)
    if (platform::env_var(variable.name)) return variable.label;
  return "Generic CLI";
}

}  // namespace ravlo::orchestrator
