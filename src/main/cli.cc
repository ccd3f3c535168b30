#include "main/cli.h"

#include <cstdio>

#include "platform/process_guard.h"

namespace ravlo::cli {

int run(int, char**) {
  platform::install_process_guards();
  std::fputs("ravlo: not built yet\n", stderr);
  return 1;
}

}  // namespace ravlo::cli
