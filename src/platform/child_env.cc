#include "platform/child_env.h"

#include "platform/fs.h"
#include "platform/path.h"
#include "platform/reach.h"

namespace ravlo::platform {
namespace {

constexpr std::string_view kPath = "PATH";

std::optional<std::string> venv_bin() {
  auto venv = env_var("VIRTUAL_ENV");
  if (!venv) return std::nullopt;
  return join(*venv, "bin");
}

// What a lookup outside PATH finds (the home's .local/bin, PIPX_BIN_DIR, a virtual
// environment) counts only where no one but a trusted owner could have put it there: the entry,
// every link and every folder on its way from the root a trusted owner's, and no folder on the
// way one that others can write. Whether the entry at `path` is passed over for that, said once.
bool passed_over(const std::string& path) {
  auto place = reach({}, path, kFound);
  if (place && !place->steady) place = refused(Refusal::unsteady, 0, place->path);
  if (place || place.error().refusal == Refusal::none) return false;
  say_passed_over(place.error(), Remedy::none);
  return true;
}

// The virtual environment's bin folder that children get in front of `path` (PATH, or none):
// one that is there, that PATH does not mention, and that counts.
std::optional<std::string> venv_bin_in_front(const std::optional<std::string>& path) {
  auto bin = venv_bin();
  if (!bin || !exists(*bin)) return std::nullopt;
  if (path && path->find(*bin) != std::string::npos) return std::nullopt;
  if (passed_over(*bin)) return std::nullopt;
  return bin;
}

// The lookup along the children's PATH, without building their whole environment.
std::optional<std::string> find_on_child_path(std::string_view name) {
  auto path = env_var(std::string(kPath));
  if (auto bin = venv_bin_in_front(path)) {
    std::string candidate = join(*bin, name);
    if (is_executable_file(candidate))
      return passed_over(candidate) ? std::nullopt : std::optional(candidate);
    // Without PATH the children's is the bin folder and an empty entry: the working folder.
    return find_executable_on_path(name, path.value_or(""));
  }
  return find_executable_on_path(name, path);
}

}  // namespace

ChildEnv build_child_env() {
  ChildEnv env = environment();
  auto path = env.find(std::string(kPath));
  auto bin = venv_bin_in_front(path == env.end() ? std::nullopt : std::optional(path->second));
  if (!bin) return env;
  std::string& value = env[std::string(kPath)];
  value = *bin + kPathListSeparator + value;
  return env;
}

namespace {

// The first `segment/name` along the list that `is_wanted` takes. A name holding a '/' names a
// file, never one in a PATH folder.
std::optional<std::string> first_on_path(std::string_view name, std::string_view path_value,
                                         bool (*is_wanted)(const std::string&)) {
  if (name.find('/') != std::string_view::npos) {
    std::string file(name);
    return is_wanted(file) ? std::optional(file) : std::nullopt;
  }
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
  // A name holding a '/' is the file it names, or a missing program.
  if (given.find('/') != std::string::npos) return given;
  if (auto found = find_on_child_path(name)) return *found;
  if (auto home = home_dir()) {
    std::string local_bin = join(*home, ".local/bin");
    std::string pipx_bin = env_var("PIPX_BIN_DIR").value_or(local_bin);
    for (const auto& folder : {local_bin, pipx_bin}) {
      std::string candidate = join(folder, name);
      // Passed over, the program is missing: nothing farther is taken in its place.
      if (is_executable_file(candidate)) return passed_over(candidate) ? given : candidate;
    }
  }
  return given;
}

std::string resolve_python() {
  if (auto bin = venv_bin()) {
    std::string python = join(*bin, "python");
    if (exists(python) && !passed_over(python)) return python;
  }
  for (std::string_view name : {"python", "python3"})
    if (auto found = find_on_child_path(name)) return *found;
  return "python3";
}

}  // namespace ravlo::platform
