/*
 * Replaces ${NAME} references in plain texts, in every string of a JSON value, and in argument
 * lists. Each name is looked up first in the given map, then in the process environment. The text
 * scanner keeps an unresolved reference in place and carries on, reporting the failure only once
 * the whole text has been scanned.
 */
#include "config/substitute.h"

#include <optional>

#include <fmt/format.h>

namespace ravlo::config {
namespace {

std::optional<std::string> lookup(const std::string& name, const EnvMap& vars) {
  if (auto it = vars.find(name); it != vars.end()) return it->second;
  return platform::env_var(name);
}

}  // namespace

Result<std::string> substitute_vars_in_text(std::string_view text, const EnvMap& vars) {
  std::string out;
  std::optional<std::string> missing;
  std::size_t copied = 0;  // text before this has been handled
  std::size_t from = 0;    // where the search for the next reference starts
  for (;;) {
    std::size_t start = text.find("${", from);
    if (start == std::string_view::npos) break;
    std::size_t close = text.find('}', start + 2);
    if (close == std::string_view::npos) break;  // no later "${" can close either
    // Example: in "a${}b${X}" the first "${" closes at once, so the search resumes one byte later,
    // finds "${X}", and "a${}b" is copied literally.
    if (close == start + 2) {                    // "${}" names nothing; look further on
      from = start + 1;
      continue;
    }
    std::string name(text.substr(start + 2, close - start - 2));
    // Copies the literal span since the previous reference, including any skipped "${}".
    out.append(text.substr(copied, start - copied));
    if (auto value = lookup(name, vars)) {
      out.append(*value);
    } else {
      out.append(text.substr(start, close + 1 - start));
      missing = std::move(name);
    }
    // Example: "${A}${B}" with A=1 and B=2 sets copied to 4 after the first reference and to 8
    // after the second, giving "12".
    copied = from = close + 1;
  }
  if (missing) return fail(fmt::format("Missing pipe variable: {}", *missing));
  // The tail after the last reference, or the whole text when no reference was found.
  out.append(text.substr(copied));
  return out;
}

Result<nlohmann::json> substitute_vars_in_value(const nlohmann::json& value, const EnvMap& vars) {
  if (value.is_string()) {
    auto text = substitute_vars_in_text(value.get_ref<const std::string&>(), vars);
    if (!text) return fail(std::move(text.error()));
    return nlohmann::json(std::move(*text));
  }
  // Numbers, booleans and null pass through unchanged.
  if (!value.is_array() && !value.is_object()) return value;
  // Arrays keep their order and objects their sorted keys, so walking items in place is the
  // order that decides which error wins.
  nlohmann::json out = value.is_array() ? nlohmann::json::array() : nlohmann::json::object();
  for (auto it = value.begin(); it != value.end(); ++it) {
    auto item = substitute_vars_in_value(*it, vars);
    if (!item) return fail(std::move(item.error()));
    if (value.is_array())
      out.push_back(std::move(*item));
    else
      out[it.key()] = std::move(*item);
  }
  return out;
}

Result<std::vector<std::string>> substitute_vars_in_args(const std::vector<std::string>& args,
                                                         const EnvMap& vars) {
  std::vector<std::string> out;
  out.reserve(args.size());
  for (const auto& arg : args) {
    auto text = substitute_vars_in_text(arg, vars);
    if (!text) return fail(std::move(text.error()));
    out.push_back(std::move(*text));
  }
  return out;
}

}  // namespace ravlo::config
