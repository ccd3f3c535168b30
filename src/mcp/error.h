#pragma once
// The failure of one MCP connection: a text, or the caller's deadline having passed.
#include <expected>
#include <string>

#include "platform/stream_io.h"

namespace ravlo::mcp {

struct McpCallError {
  bool timed_out = false;  // the deadline passed first; the call was abandoned
  std::string message;
};

template <class T>
using McpResult = std::expected<T, McpCallError>;

inline std::unexpected<McpCallError> mcp_fail(std::string message) {
  return std::unexpected(McpCallError{false, std::move(message)});
}

inline std::unexpected<McpCallError> mcp_fail(const platform::IoError& error) {
  return std::unexpected(
      McpCallError{error.kind == platform::IoError::Kind::kDeadline, error.message});
}

}  // namespace ravlo::mcp
