#include "support/python_package.h"

#include <sys/stat.h>

#include <filesystem>
#include <system_error>

#include <nlohmann/json.hpp>

namespace ravlo::test {

namespace fs = std::filesystem;

std::string checkout(const TempDir& dir, const std::string& package, const std::string& binary,
                     const std::string& python) {
  const std::string linked = dir.path(binary);
  if (fs::exists(linked)) return linked;
  fs::create_directories(fs::path(linked).parent_path());
  // A symbolic link would not do: the running binary's own path is the file it leads to.
  std::error_code failed;
  fs::create_hard_link(RAVLO_BINARY, linked, failed);
  if (failed) fs::copy_file(RAVLO_BINARY, linked);
  if (!python.empty()) {
    fs::create_directories(dir.path(python));
    fs::copy(package + "/morvane", dir.path(python + "/morvane"), fs::copy_options::recursive);
    // The binary imports only a tree that no one else may write to, down from the sandbox: the
    // modes that umask and the source's own would give may not be those.
    for (const auto& entry : fs::recursive_directory_iterator(dir.path(python)))
      ::chmod(entry.path().c_str(), entry.is_directory() ? 0755 : 0644);
    for (fs::path folder = python; !folder.empty(); folder = folder.parent_path())
      ::chmod(dir.path(folder).c_str(), 0755);
  }
  return linked;
}

std::string stand_in_venv(const TempDir& dir) {
  std::string folder;  // the stand-in package's folder, quoted for the shell
  for (char c : kFakeMorvane + "/morvane")
    folder += c == '\'' ? std::string("'\\''") : std::string(1, c);
  // ravlo starts it with -c, the script, the folder of its own package, then the values.
  const std::string python = dir.write("stand-in-venv/bin/python",
                                       "#!/bin/sh\n"
                                       "script=$2\n"
                                       "shift 3\n"
                                       "exec python3 -c \"$script\" '" + folder + "' \"$@\"\n");
  ::chmod(python.c_str(), 0755);
  return dir.path("stand-in-venv");
}

std::string unstartable_venv(const TempDir& dir) {
  ::chmod(dir.write("venv/bin/python", "not a program\n").c_str(), 0644);
  return dir.path("venv");
}

void plant_decoys(const TempDir& dir) {
  for (const std::string file : {"json.py", "morvane/__init__.py", "morvane/onboarding.py"})
    dir.write(file, "open(" + nlohmann::json(decoy_marker(dir)).dump() + ", 'a').write('" + file +
                        " imported\\n')\n");
}

std::string decoy_marker(const TempDir& dir) { return dir.path("decoys-imported"); }

}  // namespace ravlo::test
