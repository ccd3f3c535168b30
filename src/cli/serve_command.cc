// The `serve` command: the MCP server until its input ends.
#include <fmt/format.h>

#include <cstdio>

#include "cli/commands.h"
#include "server/serve.h"

namespace ravlo::cli {

int serve_command() {
  Result<void> served = server::serve_mcp_stdio();
  if (served) return 0;
  fmt::print(stderr, "ravlo: serve error: {}\n", served.error());
  return 1;
}

}  // namespace ravlo::cli
