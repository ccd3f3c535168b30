#pragma once
// ${NAME} references in configuration texts, replaced when a node or server starts.
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "platform/env.h"
#include "util/result.h"

namespace ravlo::config {

using platform::EnvMap;

// Each ${NAME} (leftmost first, never overlapping; NAME is one or more characters other than
// '}', taken as written) becomes the value from `vars`, else from the process environment.
// Values are inserted as they stand and never scanned again. An unresolved name fails the text
// with "Missing pipe variable: {}", naming the last such name.
Result<std::string> substitute_vars_in_text(std::string_view text, const EnvMap& vars);

// Every string inside the value (object keys excepted); the first failing string, in array
// order and sorted key order, decides the error.
Result<nlohmann::json> substitute_vars_in_value(const nlohmann::json& value, const EnvMap& vars);

// Every word, in order; the first failing word decides the error.
Result<std::vector<std::string>> substitute_vars_in_args(const std::vector<std::string>& args,
                                                         const EnvMap& vars);

}  // namespace ravlo::config
