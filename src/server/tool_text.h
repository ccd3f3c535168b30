#pragma once
// What one tool call answers: its text, and whether that text reports a failure of the tool
// (a client is told so by "isError": true beside the content). The text is the same either way.
#include <string>
#include <utility>

namespace ravlo::server {

struct ToolText {
  std::string text;
  bool is_error = false;
  bool operator==(const ToolText&) const = default;
};

inline ToolText tool_error(std::string text) { return {std::move(text), true}; }

// How a tool reports a failure that has no text of its own; {}: why.
inline constexpr char kToolFailure[] = "Error: {}\n";

}  // namespace ravlo::server
