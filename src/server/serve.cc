#include "server/serve.h"

#include <unistd.h>

#include <new>

#include "platform/stdio_stream.h"
#include "server/requests.h"

namespace ravlo::server {

void write_jsonrpc_line(int out_fd, ResponseLine& line) {
  // Writes go straight to the descriptor, so nothing waits in a buffer to be flushed; a failed
  // one ends the line.
  line.write([&](std::string_view piece) {
    return platform::write_all_waiting(out_fd, piece).has_value();
  });
}

Result<void> serve_mcp(int in_fd, int out_fd) {
  platform::InputLines lines(in_fd);
  for (;;) {
    Result<std::optional<std::string>> line = lines.next();
    if (!line) return fail(line.error());
    if (!*line) return {};
    try {
      if (std::optional<ResponseLine> response = handle_request_line(std::move(**line)))
        write_jsonrpc_line(out_fd, *response);
    } catch (const std::bad_alloc&) {
      // Out of memory outside a tool call (a tool call answers with its text for it): the line
      // goes unanswered, and the next is served.
    }
  }
}

Result<void> serve_mcp_stdio() { return serve_mcp(STDIN_FILENO, STDOUT_FILENO); }

}  // namespace ravlo::server
