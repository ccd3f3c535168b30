#pragma once
// Choosing a pipe by the configured mappings, and naming the AI tool that hosts the process.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "config/records.h"

namespace ravlo::orchestrator {

// The `pipe` of the first mapping whose trigger matches: "tool:REGEX" searched case-blind in
// `key` (\d, \w and \s with their Unicode meaning), "size:>N" when `size` exceeds N, or
// "default". Triggers that do not read are skipped.
std::optional<std::string> match_mapping(const std::vector<config::Mapping>& mappings,
                                         std::string_view key, std::uint64_t size);

// The label of the first known agent variable set in the environment, else "Generic CLI".
std::string detect_agent_platform();

}  // namespace ravlo::orchestrator
