/*
 * Pure text operations on paths; nothing here touches the file system.
 */
#include "platform/path.h"

#include <vector>

namespace ravlo::platform {

bool is_absolute(std::string_view path) { return !path.empty() && path.front() == '/'; }

std::string join(std::string_view base, std::string_view rest) {
  if (is_absolute(rest) || base.empty()) return std::string(rest);
  std::string out(base);
  // back() is safe here, as an empty base has already returned.
  if (out.back() != '/') out.push_back('/');
  out.append(rest);
  return out;
}

std::optional<std::string> parent(std::string_view path) {
  while (path.size() > 1 && path.back() == '/') path.remove_suffix(1);
  auto slash = path.rfind('/');
  if (path.empty() || path == "/") return std::nullopt;
  if (slash == std::string_view::npos) return std::string();  // a bare name: the empty relative folder
  if (slash == 0) return std::string("/");
  return std::string(path.substr(0, slash));
}

std::string_view file_name(std::string_view path) {
  auto slash = path.rfind('/');
  return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

void put_components_in_front(std::deque<std::string>& pending, std::string_view path) {
  std::vector<std::string_view> parts;
  while (!path.empty()) {
    std::size_t slash = path.find('/');
    // A slash at the front yields no part, so "/a//b" gives just "a" and "b".
    if (slash != 0) parts.push_back(path.substr(0, slash));
    path = slash == std::string_view::npos ? std::string_view() : path.substr(slash + 1);
  }
  pending.insert(pending.begin(), parts.begin(), parts.end());
}

std::optional<std::string_view> extension(std::string_view path) {
  auto name = file_name(path);
  auto dot = name.rfind('.');
  // ".." is excluded by name because its last dot is at position 1, not 0; "a." gives an empty
  // extension.
  if (dot == std::string_view::npos || dot == 0 || name == "..") return std::nullopt;
  return name.substr(dot + 1);
}

}  // namespace ravlo::platform
