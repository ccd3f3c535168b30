#pragma once
// A member of a generic JSON object, looked up by key; anything that is not an object has none.
#include <nlohmann/json.hpp>
#include <string_view>

namespace ravlo::json {

inline const nlohmann::json* member(const nlohmann::json& value, std::string_view key) {
  if (!value.is_object()) return nullptr;
  auto found = value.find(key);
  return found == value.end() ? nullptr : &*found;
}

inline nlohmann::json* member(nlohmann::json& value, std::string_view key) {
  if (!value.is_object()) return nullptr;
  auto found = value.find(key);
  return found == value.end() ? nullptr : &*found;
}

}  // namespace ravlo::json
