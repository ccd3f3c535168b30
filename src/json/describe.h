#pragma once
// The {found} texts of the reader's "invalid type" errors, shared by the pull reader and
// `describe_value`.
#include <string>
#include <string_view>

#include "json/reader.h"

namespace ravlo::json {

std::string describe_number(const Number& number);   // integer `5`, floating point `1.5`
std::string describe_string(std::string_view text);  // string "x"

}  // namespace ravlo::json
