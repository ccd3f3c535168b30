#include "platform/child_env.h"

#include "platform/fs.h"
#include "platform/path.h"

namespace ravlo::platform {
namespace {

constexpr std::string_view kPath = "PATH";

std::optional<std::string> venv_bin() {
  auto venv = env_var("VIRTUAL_ENV");
  if (!venv) return std::nullopt;
  return join(*venv, "bin");
}

std::optional<std::string> find_on_child_path(std::string_view name) {
  ChildEnv env = build_child_env();
  auto path = env.find(std::string(kPath));
  if (path == env.end()) return find_executable_on_path(name, std::nullopt);
  return find_executable_on_path(name, path->second);
}

}  // namespace

ChildEnv build_child_env() {
  ChildEnv env = environment();
  auto bin = venv_bin();
  if (!bin || !exists(*bin)) return env;
  std::string& path = env[std::string(kPath)];
  if (path.find(*bin) == std::string::npos) path = *bin + kPathListSeparator + path;
  return env;
}

namespace {

// The first `segment/name` along the list that `is_wanted` takes.
std::optional<std::string> first_on_path(std::string_view name, std::string_view path_value,
                                         bool (*is_wanted)(const std::string&)) {
  std::string_view rest = path_value;
  for (;;) {
    auto cut = rest.find(kPathListSeparator);
    std::string candidate = join(rest.substr(0, cut), name);
    if (is_wanted(candidate)) return candidate;
    if (cut == std::string_view::npos) return std::nullopt;
    rest.remove_prefix(cut + 1);
  }
}

}  // namespace

std::optional<std::string> find_executable_on_path(std::string_view name,
                                                   std::optional<std::string_view> path_value) {
  if (path_value) return first_on_path(name, *path_value, is_executable_file);
  auto own_path = env_var(std::string(kPath));
  if (!own_path) return std::nullopt;
  return first_on_path(name, *own_path, is_executable_file);
}

bool path_holds_file(std::string_view name) {
  // Without PATH, a start searches the C library's default list.
  const std::string path = env_var(std::string(kPath)).value_or("/bin:/usr/bin");
  return first_on_path(name, path,
                       [](const std::string& candidate) {
                         return exists(candidate) && !is_directory(candidate);
                       })
      .has_value();
}

std::string resolve_executable(std::string_view name) {
  std::string given(name);
  if (is_absolute(name) && is_regular_file(given)) return given;
  if (auto found = find_on_child_path(name)) return *found;
  if (auto home = home_dir()) {
    std::string local_bin = join(*home, ".local/bin");
    std::string pipx_bin = env_var("PIPX_BIN_DIR").value_or(local_bin);
    for (const auto& folder : {local_bin, pipx_bin}) {
      std::string candidate = join(folder, name);
      if (is_executable_file(candidate)) return candidate;
    }
  }
  return given;
}

std::string resolve_python() {
  if (auto bin = venv_bin()) {
    std::string python = join(*bin, "python");
    if (exists(python)) return python;
  }
  for (std::string_view name : {"python", "python3"})
    if (auto found = find_on_child_path(name)) return *found;
  return "python3";
}

}  // namespace ravlo::platform
