#pragma once
// Path texts with the host's rules: '/' separates components, an absolute path begins with '/'.
#include <optional>
#include <string>
#include <string_view>

namespace ravlo::platform {

bool is_absolute(std::string_view path);

// `base` joined with `rest`; an absolute `rest` replaces `base`, an empty `base` gives `rest`.
std::string join(std::string_view base, std::string_view rest);

// The folder part of `path`, or nothing for a bare name or the root.
std::optional<std::string> parent(std::string_view path);

// The final component ("" for a path that ends in '/').
std::string_view file_name(std::string_view path);

// The text after the last dot of the final component; nothing for a name without a dot or a
// name whose only dot is its first character (".toml" has none, "a.mcp-pipe.toml" has "toml").
std::optional<std::string_view> extension(std::string_view path);

}  // namespace ravlo::platform
