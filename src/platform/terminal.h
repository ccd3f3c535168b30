#pragma once

namespace ravlo::platform {

// True when standard input is an interactive terminal.
bool stdin_is_terminal();

}  // namespace ravlo::platform
