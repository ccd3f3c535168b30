/*
 * Looks up single environment variables and lists the whole environment, treating anything that is
 * not valid UTF-8 as unset, and reports the process identifier.
 */
#include "platform/env.h"

#include <unistd.h>

#include <cstdlib>
#include <cstring>

#include "util/utf8.h"

extern char** environ;

namespace ravlo::platform {

std::optional<std::string> env_var(const std::string& name) {
  // getenv would match "A=B" against the entry of A, and stop a name at an embedded NUL.
  if (name.empty() || name.find_first_of(std::string_view("=\0", 2)) != std::string::npos)
    return std::nullopt;
  const char* value = std::getenv(name.c_str());
  if (value == nullptr || !util::is_valid_utf8(value)) return std::nullopt;
  return std::string(value);
}

std::uint32_t process_id() { return static_cast<std::uint32_t>(::getpid()); }

EnvMap environment() {
  EnvMap map;
  // The null check covers an environ that holds no array at all; the loop ends at the array's null
  // entry.
  for (char** entry = environ; entry != nullptr && *entry != nullptr; ++entry) {
    std::string_view text(*entry);
    auto eq = text.find('=');
    if (eq == std::string_view::npos) continue;
    auto name = text.substr(0, eq), value = text.substr(eq + 1);
    if (!util::is_valid_utf8(name) || !util::is_valid_utf8(value)) continue;
    // try_emplace keeps the first entry of a duplicated name and ignores later ones.
    map.try_emplace(std::string(name), value);
  }
  return map;
}

}  // namespace ravlo::platform
