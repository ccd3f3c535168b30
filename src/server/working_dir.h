#pragma once
#include <string>

namespace ravlo::server {

// The working directory as text, the empty text when it cannot be read.
std::string default_working_dir();

}  // namespace ravlo::server
