#include "server/serve.h"

#include <unistd.h>

#include <new>

#include "platform/fs.h"
#include "platform/stream_io.h"
#include "server/input_lines.h"
#include "server/requests.h"

namespace ravlo::server {

void write_jsonrpc_line(int out_fd, ResponseLine& line) {
  // Writes go straight to the descriptor, so nothing waits in a buffer to be flushed; a failed
  // one ends the line.
  line.write(
      [&](std::string_view piece) { return platform::write_all(out_fd, piece).has_value(); });
}

namespace {

// A line too long for memory, or one that is not UTF-8, has been read past: the next is there.
bool read_past(const std::string& error) {
  return error == platform::kOutOfMemory || error == platform::kNotUtf8;
}

}  // namespace

Result<void> serve_mcp(int in_fd, int out_fd) {
  InputLines lines(in_fd);
  for (;;) {
    Result<std::optional<std::string>> line = lines.next();
    if (!line && !read_past(line.error())) return fail(line.error());
    if (line && !*line) return {};
    try {
      // A line read past is answered as one that is no JSON.
      std::optional<ResponseLine> response =
          line ? handle_request_line(std::move(**line)) : parse_error_line(line.error());
      if (response) write_jsonrpc_line(out_fd, *response);
    } catch (const std::bad_alloc&) {
      // Out of memory outside a tool call (a tool call answers with its text for it): the line
      // goes unanswered, and the next is served.
    }
  }
}

Result<void> serve_mcp_stdio() { return serve_mcp(STDIN_FILENO, STDOUT_FILENO); }

}  // namespace ravlo::server
