#pragma once
// The small predicate language of a node's `condition`.
#include <string_view>

namespace ravlo::orchestrator {

// True when the node is to run. The trimmed condition is one of: empty (true), "size:>N",
// "size:<N" (byte length against N), "artifact:exists:PATH", "artifact:missing:PATH",
// "contains:TEXT" (within the first 300 characters). A malformed size or an unknown predicate
// is reported on standard error and counts as true.
bool evaluate_condition(std::string_view condition, std::string_view text);

}  // namespace ravlo::orchestrator
