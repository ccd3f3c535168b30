#pragma once
// The MCP server on the process's standard streams: one request at a time, in the order the
// lines arrive, each answered (where it draws an answer) by one line.
#include <nlohmann/json.hpp>

#include "platform/result.h"

namespace ravlo::server {

// Serves the lines of `in_fd` until they end (success) or cannot be read (the reader's error,
// also for a line that is not valid UTF-8). A broken output never ends it.
Result<void> serve_mcp(int in_fd, int out_fd);
Result<void> serve_mcp_stdio();

// Writes the message compactly, keys sorted, as one line. Every error is dropped.
void write_jsonrpc_line(int out_fd, const nlohmann::json& message);

}  // namespace ravlo::server
