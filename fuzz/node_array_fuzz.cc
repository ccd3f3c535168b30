// The ad-hoc node array, as typed and after the relaxed repair (as the command line reads it):
// nodes or one error text with its place; a text it accepts is valid JSON, but for the range of
// numbers in values it skips.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "cli/input.h"
#include "config/readers.h"
#include "fuzz_checks.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  for (const std::string& candidate : {std::string(text), ravlo::cli::repair_relaxed_json(text)}) {
    auto nodes = ravlo::config::visit_node_array_json(candidate);
    if (!nodes && !nodes.error().contains(" at line ")) std::abort();
    if (nodes) valid_but_for_skipped_numbers(candidate);
  }
  return 0;
}
