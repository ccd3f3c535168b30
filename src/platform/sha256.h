#pragma once
#include <initializer_list>
#include <string>
#include <string_view>

namespace ravlo::platform {

// SHA-256 of the bytes, as 64 lowercase hexadecimal digits.
std::string sha256_hex(std::string_view bytes);

// The same for the parts one after another, without joining them first.
std::string sha256_hex(std::initializer_list<std::string_view> parts);

}  // namespace ravlo::platform
