#include "server/serve.h"

#include <unistd.h>

#include "platform/stdio_stream.h"
#include "server/requests.h"

namespace ravlo::server {

void write_jsonrpc_line(int out_fd, std::string_view line) {
  // Writes go straight to the descriptor, so nothing waits in a buffer to be flushed.
  (void)platform::write_all_waiting(out_fd, line);
}

Result<void> serve_mcp(int in_fd, int out_fd) {
  platform::InputLines lines(in_fd);
  for (;;) {
    Result<std::optional<std::string>> line = lines.next();
    if (!line) return fail(line.error());
    if (!*line) return {};
    if (std::optional<std::string> response = handle_request_line(std::move(**line)))
      write_jsonrpc_line(out_fd, *response);
  }
}

Result<void> serve_mcp_stdio() { return serve_mcp(STDIN_FILENO, STDOUT_FILENO); }

}  // namespace ravlo::server
