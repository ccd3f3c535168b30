#pragma once
// The tools that take a file path from the client: reading a file through a pipe, and sizing
// it up. Both reach only files inside the authorised roots.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "server/tool_text.h"

namespace ravlo::server {

// How the two tools report a failure; {}: why.
inline constexpr char kReadFileFailure[] = "Error reading file: {}\n";
inline constexpr char kAnalyzeFileFailure[] = "Error analyzing file: {}\n";

// Lines `start` to `end` (1-based, inclusive) of `text`, pieces being what lies between line
// feeds (a final line feed leaves an empty last piece); a line feed is added back when the
// window is not empty and the text ends with one. Both bounds absent: the whole text.
std::string line_window(std::string text, std::optional<std::uint64_t> start,
                        std::optional<std::uint64_t> end);

// The last component of `path` as written; the whole text when there is none (the root, a
// path ending in "..").
std::string_view last_component(std::string_view path);

ToolText pipe_read_file(nlohmann::json& args);
ToolText pipe_analyze_file(nlohmann::json& args);

}  // namespace ravlo::server
