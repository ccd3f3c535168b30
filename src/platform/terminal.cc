/*
 * Asks isatty whether standard input is an interactive terminal.
 */
#include "platform/terminal.h"

#include <unistd.h>

namespace ravlo::platform {

bool stdin_is_terminal() { return ::isatty(STDIN_FILENO) == 1; }

}  // namespace ravlo::platform
