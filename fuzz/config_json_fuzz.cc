// The JSON configuration reader: a Config or one error text with its place, for any bytes. A
// text it accepts is valid JSON (values it skips are still checked).
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "config/readers.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  auto config = ravlo::config::parse_config_json(text);
  if (!config && !config.error().contains(" at line ")) std::abort();
  if (config && !ravlo::json::parse(text)) std::abort();
  return 0;
}
