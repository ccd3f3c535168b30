#pragma once
// Checks that more than one fuzz target makes.
#include <cstdlib>
#include <string_view>

#include "json/reader.h"

// A text that a record reader accepted: the generic reader takes it too, or fails only on a
// number's range (record readers check only the syntax of the values they skip).
inline void valid_but_for_skipped_numbers(std::string_view text) {
  auto value = ravlo::json::parse(text);
  if (!value && !value.error().starts_with("number out of range at ")) std::abort();
}
