#pragma once
// The `list` command: the configured pipes and servers of one file, and the known tools on PATH.
#include <string>
#include <vector>

#include "shadow/discovery.h"

namespace ravlo::cli {

// The entries of the configuration (source other than "PATH"), and those found on PATH, in
// list order.
std::vector<const shadow::ShadowTool*> collect_non_path_entries(
    const std::vector<shadow::ShadowTool>& tools);
std::vector<const shadow::ShadowTool*> collect_path_entries(
    const std::vector<shadow::ShadowTool>& tools);

// The listing's text, its names and descriptions escaped (util/shown_text.h); `shown` is the
// configuration path as the nothing-found line shows it.
std::string list_text(const std::vector<shadow::ShadowTool>& tools, const std::string& shown);

// Prints the listing for the configuration file at `config_path`, read as given when the user
// gave it; gives the process status: 1 when a file the user gave cannot be loaded, or the
// listing cannot be written (each said on standard error).
int print_pipe_list(const std::string& config_path, bool given);

}  // namespace ravlo::cli
