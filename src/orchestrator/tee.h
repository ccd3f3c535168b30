#pragma once
// Copies of a node's input text into a file, for the record.
#include <optional>
#include <string>
#include <string_view>

#include "config/records.h"

namespace ravlo::orchestrator {

// The path template with "{iso_date}" (today in UTC) and then "{tool_name}" (the tool label or
// "unknown", each character other than a Unicode word character or '-' made '_') replaced.
std::string expand_tee_path(std::string_view path_template,
                            const std::optional<std::string>& tool_label);

// For a `sink` of "file" and a non-empty path: appends (mode "append") or writes the text and
// a marker line naming the node label and the time, and gives the path written. Any failure
// gives nothing and is otherwise silent.
std::optional<std::string> tee_to_file(const config::TeeConfig& tee, std::string_view text,
                                       std::string_view label,
                                       const std::optional<std::string>& tool_label);

}  // namespace ravlo::orchestrator
