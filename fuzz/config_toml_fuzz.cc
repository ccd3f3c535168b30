// The TOML configuration reader: a Config or one error report, for any bytes.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "config/readers.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  auto config = ravlo::config::parse_config_toml(text);
  if (!config && !config.error().starts_with("TOML parse error at line ")) std::abort();
  return 0;
}
