#include "server/file_uri.h"

#include "util/ascii.h"
#include "util/utf8.h"

namespace ravlo::server {
std::optional<std::string> file_uri_to_path(std::string_view uri) {
  constexpr std::string_view kScheme = "file://";
  if (!uri.starts_with(kScheme)) return std::nullopt;
  std::string_view rest = uri.substr(kScheme.size());
  std::string path;
  path.reserve(rest.size());
  for (std::size_t i = 0; i < rest.size(); ++i) {
    if (rest[i] != '%') {
      path += rest[i];
      continue;
    }
    int high = i + 1 < rest.size() ? util::hex_digit_value(rest[i + 1]) : -1;
    int low = i + 2 < rest.size() ? util::hex_digit_value(rest[i + 2]) : -1;
    // A '%' within two bytes of the end sees -1 here and fails.
    if (high < 0 || low < 0) return std::nullopt;
    // For example, "%2F" gives high 2 and low 15, so byte 47, a '/'.
    path += static_cast<char>(high * 16 + low);
    i += 2;
  }
  if (!util::is_valid_utf8(path)) return std::nullopt;
  return path;
}

}  // namespace ravlo::server
