#pragma once
// The TOML parser recurses once per component of a dotted key, so a key of a hundred thousand
// components overflows the stack. This scan finds such keys before the parser sees them.
#include <cstddef>
#include <optional>
#include <string_view>

#include <toml++/toml.h>

namespace ravlo::config {

inline constexpr std::size_t kMaxKeyDepth = 128;
inline constexpr std::string_view kDeepKeyMessage = "keys nested deeper than 128 levels";

// The place of the first dot that makes a key path (table header, dotted keys and the keys of
// enclosing inline tables together) deeper than `limit`, or nothing.
std::optional<toml::source_position> find_deep_key(std::string_view text,
                                                   std::size_t limit = kMaxKeyDepth);

}  // namespace ravlo::config
