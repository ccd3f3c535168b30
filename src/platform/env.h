#pragma once
// The process environment, and the process's own identifier. A value that is not valid UTF-8
// counts as unset everywhere.
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>

namespace ravlo::platform {

using EnvMap = std::map<std::string, std::string>;

// The separator of PATH-like lists on this host.
inline constexpr char kPathListSeparator = ':';

// Unset for an empty name and for one holding "=" or a NUL byte.
std::optional<std::string> env_var(const std::string& name);

// This process's identifier.
std::uint32_t process_id();

// Every entry whose name and value are valid UTF-8.
EnvMap environment();

}  // namespace ravlo::platform
