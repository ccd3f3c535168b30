#pragma once
// A subcommand's input text, a window of its lines, and the repair of a node array typed in a
// shell.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "util/result.h"

namespace ravlo::cli {

// The whole file at `path`, or all of standard input; the empty text when standard input is an
// interactive terminal (nobody is made to wait on a prompt). The text must be valid UTF-8 and is
// returned exactly as read. The error is the operating system's text.
Result<std::string> read_input(const std::optional<std::string>& path);

// "Cannot read input: {path}: {error}", the path escaped as every path on standard error is;
// "Cannot read input: {error}" for standard input.
std::string cannot_read_input(const std::optional<std::string>& path, std::string_view error);

// Lines `start_line` to `end_line`, 1-based and inclusive, each with its line feed. A start of 0
// counts as 1; bounds past the end stop at the last line.
std::string slice_lines(std::string_view text, std::optional<std::uint64_t> start_line,
                        std::optional<std::uint64_t> end_line);

// Quotes bare words and turns single-quoted strings into double-quoted ones; valid JSON comes
// back unchanged. The result may still be invalid JSON.
std::string repair_relaxed_json(std::string_view text);

}  // namespace ravlo::cli
