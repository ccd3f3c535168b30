#pragma once
// What a user can reach: the pipes and MCP servers of one configuration file, and the well-known
// command-line tools installed on PATH.
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "config/load.h"

namespace ravlo::shadow {

struct ShadowTool {
  std::string name;
  std::string source;  // "pipes.json" for pipes and servers, "PATH" for known tools
  std::string description;
  std::vector<std::string> commands;

  friend bool operator==(const ShadowTool&, const ShadowTool&) = default;
};

using KnownTools = std::map<std::string, std::string>;  // name to description, byte order

// Builds the table of well-known tools.
KnownTools init_known_tools();

// The table, built on first use by whichever thread gets there first.
const KnownTools& known_tools();

// Pipes (file order), then servers (by name, those beginning with "_" left out), then the known
// tools found on PATH (by name). A missing or unreadable file only leaves its part out.
// A default name (not the user's own) is read by the rule of the walk upward, in the working
// folder alone (see config/load.h): a file passed over is named with `remedy`.
std::vector<ShadowTool> discover_shadow_tools(
    const std::optional<std::string>& config_path, config::Naming naming = config::Naming::by_user,
    config::Remedy remedy = config::Remedy::config_option);

// The same for a file the user named, opened as given, which must load: its failure is
// "Could not load local pipes config at {}: {}".
Result<std::vector<ShadowTool>> discover_named_shadow_tools(const std::string& config_path);

}  // namespace ravlo::shadow
