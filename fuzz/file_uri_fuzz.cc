// A client's file URI turned into a path, and paths normalised (the input as a path, and the
// URI's path): a normalised path is absolute and canonical in form, normalising it again
// changes nothing, and where the path exists the walk gives what realpath gives.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>

#include "fuzz_sandbox.h"
#include "platform/canonical.h"
#include "platform/fs.h"
#include "platform/path.h"
#include "server/file_uri.h"
#include "server/path_auth.h"
#include "util/utf8.h"

namespace {

[[noreturn]] void fail(const char* what, std::string_view a, std::string_view b = {}) {
  std::fprintf(stderr, "%s\n  [%.*s]\n  [%.*s]\n", what, static_cast<int>(a.size()), a.data(),
               static_cast<int>(b.size()), b.data());
  std::abort();
}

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
  if (!canonical_form(*normalized)) fail("not canonical in form", *normalized);
  auto again = ravlo::server::normalize_path(*normalized);
  if (!again || *again != *normalized)
    fail("changed by a second pass", *normalized, again.value_or("(error)"));
  std::string joined = ravlo::platform::join(fuzz::sandbox_dir(), path);
  if (auto real = ravlo::platform::canonicalize(joined))
    if (auto walked = ravlo::platform::canonicalize_missing(joined); walked != *real)
      fail("the walk differs from realpath", walked.value_or(walked.error()), *real);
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
    if (!ravlo::util::is_valid_utf8(*path)) fail("a path that is not UTF-8", *path);
    if (!text.contains('%') && *path != text.substr(7)) fail("changed without an escape", *path);
    check_path(*path);
  }
  check_path(text);
  return 0;
}
