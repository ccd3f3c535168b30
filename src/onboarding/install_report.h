#pragma once
// The Markdown report of an installation check: the JSON object the Python package prints, as
// a heading, one ticked or crossed line per component, the node commands, an optional update
// warning and the overall verdict. Any value is accepted; what is missing or of another type
// reads as false or empty.
#include <string>

#include <nlohmann/json.hpp>

namespace ravlo::onboarding {

std::string render_install_report(nlohmann::json report);

// Whether the report's verdict is "All systems operational": its `overall` is true. Otherwise
// it says that action is required.
bool install_report_passes(const nlohmann::json& report);

}  // namespace ravlo::onboarding
