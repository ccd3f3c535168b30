#pragma once
// Copies of a node's input text into a file, for the record.
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "config/records.h"
#include "util/result.h"

namespace ravlo::orchestrator {

// The path template with "{iso_date}" (today in UTC) and then "{tool_name}" (the tool label or
// "unknown", each character other than a Unicode word character or '-' made '_') replaced.
std::string expand_tee_path(std::string_view path_template,
                            const std::optional<std::string>& tool_label);

// Where a run may write its tee copies (none: anywhere): for a path asked for, the path to
// write it at, or why it may not be written.
using TeeWithin = std::function<Result<std::string>(std::string_view path)>;

// For a `sink` of "file" and a non-empty path: appends (mode "append") or writes the text and
// a marker line naming the node label and the time, and gives the path written. Any failure
// gives nothing and is otherwise silent, but a path that `within` refuses is named on standard
// error.
std::optional<std::string> tee_to_file(const config::TeeConfig& tee, std::string_view text,
                                       std::string_view label,
                                       const std::optional<std::string>& tool_label,
                                       const TeeWithin& within = {});

}  // namespace ravlo::orchestrator
