#pragma once
#include <optional>
#include <string>
#include <string_view>

namespace ravlo::server {

// The path of a "file://" URI (the scheme exactly so, lower case), percent escapes decoded;
// nothing when an escape lacks its two hexadecimal digits or the bytes are not UTF-8. A host
// name stays as the first component, and "+" is not a space.
std::optional<std::string> file_uri_to_path(std::string_view uri);

}  // namespace ravlo::server
