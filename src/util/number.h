#pragma once
#include <cstdint>
#include <optional>
#include <string_view>

namespace ravlo::util {

// An unsigned 64-bit decimal: ASCII digits only, one optional leading '+', no blanks, no sign
// '-', no overflow.
inline std::optional<std::uint64_t> parse_u64_strict(std::string_view text) {
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  if (text.empty()) return std::nullopt;
  std::uint64_t value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    auto digit = static_cast<std::uint64_t>(c - '0');
    if (value > (UINT64_MAX - digit) / 10) return std::nullopt;
    value = value * 10 + digit;
  }
  return value;
}

}  // namespace ravlo::util
