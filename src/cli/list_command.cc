/*
 * Builds and prints the listing of the list command. Discovered tools are split by source into
 * configured entries and PATH entries. Each group is rendered under its own heading, with names
 * escaped and padded to one column, and configured entries also show their node chain. An empty
 * discovery prints one message naming the configuration that was searched.
 */
#include "cli/list_command.h"

#include <fmt/format.h>

#include <cstdio>

#include "cli/commands.h"
#include "cli/output.h"
#include "platform/fs.h"
#include "util/shown_text.h"

namespace ravlo::cli {
namespace {

constexpr std::size_t kNameWidth = 24;

// Keeps list order; the pointers point into tools, which must outlive the result.
std::vector<const shadow::ShadowTool*> entries_where(const std::vector<shadow::ShadowTool>& tools,
                                                     bool on_path) {
  std::vector<const shadow::ShadowTool*> out;
  for (const shadow::ShadowTool& tool : tools)
    if ((tool.source == "PATH") == on_path) out.push_back(&tool);
  return out;
}

// The name padded with blanks to kNameWidth characters (not display columns); never cut.
std::string padded(const std::string& name) {
  std::size_t chars = 0;
  // Counts UTF-8 code points by skipping continuation bytes: "café" is 5 bytes but 4 characters,
  // so it gets 20 blanks.
  for (unsigned char c : name) chars += (c & 0xC0) != 0x80;
  std::string out = name;
  // Longer names are left whole and push their description further right.
  if (chars < kNameWidth) out.append(kNameWidth - chars, ' ');
  return out;
}

void append_entries(std::string& text, const char* heading,
                    const std::vector<const shadow::ShadowTool*>& entries, bool with_nodes) {
  // An empty group prints no heading at all.
  if (entries.empty()) return;
  text += heading;
  for (const shadow::ShadowTool* tool : entries) {
    text += fmt::format("  {} {}\n", padded(util::shown_text(tool->name)),
                        util::shown_text(tool->description));
    // The commands are joined with arrows first and then escaped as one string, such as "a ➔ b".
    if (with_nodes && !tool->commands.empty())
      text += fmt::format("    Nodes: {}\n",
                          util::shown_text(fmt::format("{}", fmt::join(tool->commands, " ➔ "))));
  }
}

}  // namespace

std::vector<const shadow::ShadowTool*> collect_non_path_entries(
    const std::vector<shadow::ShadowTool>& tools) {
  return entries_where(tools, false);
}

std::vector<const shadow::ShadowTool*> collect_path_entries(
    const std::vector<shadow::ShadowTool>& tools) {
  return entries_where(tools, true);
}

std::string list_text(const std::vector<shadow::ShadowTool>& tools, const std::string& shown) {
  if (tools.empty())
    return fmt::format(
        "No pipes configured and no known CLI tools found on PATH.\n"
        "  Config searched: {}  |  ~/.mcp-pipe.json\n",
        shown);
  std::string text;
  append_entries(text, "\nConfigured Pipes:\n", collect_non_path_entries(tools), true);
  append_entries(text, "\nCurated CLI Tools on PATH:\n", collect_path_entries(tools), false);
  return text + "\n";
}

int print_pipe_list(const std::string& config_path, bool given) {
  // A path the user gave is read as named; otherwise discovery uses the default naming rule.
  Result<std::vector<shadow::ShadowTool>> listed =
      given ? shadow::discover_named_shadow_tools(config_path)
            : shadow::discover_shadow_tools(config_path, config::Naming::by_default);
  if (!listed) {
    fmt::print(stderr, "ravlo: error: {}\n", listed.error());
    return 1;
  }
  const std::vector<shadow::ShadowTool>& tools = *listed;
  // Only the nothing-found message shows the path, canonicalized when that succeeds and as given
  // otherwise.
  const std::string text = list_text(
      tools,
      util::shown_text(tools.empty() ? platform::canonicalize(config_path).value_or(config_path)
                                     : config_path));
  return print_stdout(text) ? 0 : kOutputFailed;
}

int list_command(List command) { return print_pipe_list(command.config, command.config_given); }

}  // namespace ravlo::cli
