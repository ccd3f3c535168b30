// The relaxed repair: any bytes give some text; valid JSON comes back unchanged.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "cli/input.h"
#include "json/reader.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  auto repaired = ravlo::cli::repair_relaxed_json(text);
  if (ravlo::json::parse(text) && repaired != text) std::abort();
  return 0;
}
