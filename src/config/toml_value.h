#pragma once
// TOML values as the rest of the system sees them: as JSON values, and in error texts.
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>
#include <toml++/toml.h>

#include "config/toml_doc.h"

namespace ravlo::config {

// The JSON value of the same shape: floats that are not finite become null; dates and times
// become {"$__toml_private_datetime": "<RFC 3339 text>"}.
nlohmann::json toml_to_json(const TomlDoc& doc, const toml::node& node);

// The value as error texts describe it: string "x", integer `5`, floating point `1.5`,
// boolean `true`, sequence, map (tables, and dates and times, which read as tables).
std::string describe_toml(const toml::node& node);

// The report of "invalid type: {found}, expected {expected}" placed at `found`.
std::string toml_type_error(const TomlDoc& doc, const toml::node& found, std::string_view expected);

// A table's entries in the order they were written (the tree keeps them sorted by key), so
// that the first error in the document is the one reported.
std::vector<std::pair<std::string_view, const toml::node*>> entries_in_order(const toml::table& table);

}  // namespace ravlo::config
