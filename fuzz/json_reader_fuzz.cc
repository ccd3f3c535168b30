// The strict reader: any bytes give a value or an error text, never a crash. A UTF-8 text it
// accepts is one that nlohmann's own parser reads alike, and survives a write and a second read.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "json/reader.h"
#include "util/utf8.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  auto value = ravlo::json::parse(text);
  if (!value) {
    if (!value.error().contains(" at line ")) std::abort();
    return 0;
  }
  auto written = value->dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
  if (!ravlo::util::is_valid_utf8(text)) return 0;  // callers check UTF-8 before reading
  auto again = ravlo::json::parse(written);
  if (!again || *again != *value) std::abort();
  auto theirs = nlohmann::json::parse(text, nullptr, false);
  if (theirs.is_discarded() || theirs != *value) std::abort();
  return 0;
}
