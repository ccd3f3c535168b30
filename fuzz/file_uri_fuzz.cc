// A client's file URI turned into a path, and paths normalised (the input as a path, and the
// URI's path): a normalised path is absolute and canonical in form, normalising it again
// changes nothing, and where the path exists the walk gives what realpath gives.
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>

#include "fuzz_sandbox.h"
#include "platform/canonical.h"
#include "platform/fs.h"
#include "platform/path.h"
#include "platform/utf8.h"
#include "server/file_uri.h"
#include "server/path_auth.h"

namespace {

bool canonical_form(std::string_view path) {
  if (!path.starts_with('/')) return false;
  if (path == "/") return true;
  if (path.ends_with('/') || path.contains("//")) return false;
  return !path.contains("/./") && !path.contains("/../") && !path.ends_with("/.") &&
         !path.ends_with("/..");
}

void check_path(std::string_view path) {
  auto normalized = ravlo::server::normalize_path(path);
  if (!normalized) return;
  if (!canonical_form(*normalized)) std::abort();
  auto again = ravlo::server::normalize_path(*normalized);
  if (!again || *again != *normalized) std::abort();
  std::string joined = ravlo::platform::join(fuzz::sandbox_dir(), path);
  if (auto real = ravlo::platform::canonicalize(joined))
    if (ravlo::platform::canonicalize_missing(joined) != *real) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  fuzz::enter_sandbox();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  std::optional<std::string> path = ravlo::server::file_uri_to_path(text);
  if (path) {
    if (!ravlo::platform::is_valid_utf8(*path)) std::abort();
    if (!text.contains('%') && *path != text.substr(7)) std::abort();
    check_path(*path);
  }
  check_path(text);
  return 0;
}
