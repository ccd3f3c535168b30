// Not built yet: the Python package's tools arrive with the package.
#include "server/python_tools.h"

namespace ravlo::server {
namespace {

std::string not_built(const char* name) {
  return std::string("Error: the `") + name + "` tool is not built yet\n";
}

}  // namespace

std::string pipe_verify(const nlohmann::json&) { return not_built("pipe_verify"); }
std::string pipe_onboard(const nlohmann::json&) { return not_built("pipe_onboard"); }
std::string pipe_install_aliases(const nlohmann::json&) { return not_built("pipe_install_aliases"); }
std::string pipe_remove_aliases(const nlohmann::json&) { return not_built("pipe_remove_aliases"); }

}  // namespace ravlo::server
