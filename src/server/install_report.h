#pragma once
// The Markdown report of an installation check: the JSON object the Python package prints, as
// a heading, one ticked or crossed line per component, the node commands, an optional update
// warning and the overall verdict. Any value is accepted; what is missing or of another type
// reads as false or empty.
#include <string>

#include <nlohmann/json.hpp>

namespace ravlo::server {

std::string render_install_report(nlohmann::json report);

}  // namespace ravlo::server
