// The JSON configuration reader: a Config or one error text with its place, for any bytes. A
// text it accepts is valid JSON, but for the range of numbers in values it skips, whose syntax
// alone is checked.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "config/readers.h"
#include "fuzz_checks.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  auto config = ravlo::config::parse_config_json(text);
  if (!config && !config.error().contains(" at line ")) std::abort();
  if (config) valid_but_for_skipped_numbers(text);
  return 0;
}
