#pragma once
// Path texts with the host's rules: '/' separates components, an absolute path begins with '/'.
#include <deque>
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

// As many symbolic links as the kernel follows on one path before it fails with ELOOP.
inline constexpr int kMaxLinks = 40;

// The components of `path` put in front of those in `pending`, in their order; empty ones (of
// "//", a leading or a trailing "/") are left out. "." and ".." are kept.
void put_components_in_front(std::deque<std::string>& pending, std::string_view path);

// The text after the last dot of the final component; nothing for a name without a dot or a
// name whose only dot is its first character (".toml" has none, "a.mcp-pipe.toml" has "toml").
std::optional<std::string_view> extension(std::string_view path);

}  // namespace ravlo::platform
