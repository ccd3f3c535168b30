#pragma once
// The MCP server on the process's standard streams: one request at a time, in the order the
// lines arrive, each answered (where it draws an answer) by one line.
#include <string_view>

#include "server/response_line.h"
#include "util/result.h"

namespace ravlo::server {

// Serves the lines of `in_fd` until they end (success) or cannot be read (the reader's error,
// also for a line that is not valid UTF-8). A broken output never ends it.
Result<void> serve_mcp(int in_fd, int out_fd);
Result<void> serve_mcp_stdio();

// Writes one response line. Every error is dropped: a broken output never stops the server.
void write_jsonrpc_line(int out_fd, ResponseLine& line);

}  // namespace ravlo::server
