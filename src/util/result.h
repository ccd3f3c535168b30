#pragma once
// Failures are values: a fallible function returns its value or one human-readable text.
#include <expected>
#include <string>

namespace ravlo {

template <class T>
using Result = std::expected<T, std::string>;

inline std::unexpected<std::string> fail(std::string text) { return std::unexpected(std::move(text)); }

}  // namespace ravlo
