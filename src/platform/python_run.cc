#include "platform/python_run.h"

#include <sys/stat.h>

#include <optional>

#include "platform/child_env.h"
#include "platform/communicate.h"
#include "platform/fs.h"
#include "platform/path.h"
#include "platform/private_tree.h"
#include "platform/process.h"
#include "platform/utf8.h"

namespace ravlo::platform {
namespace {

// "-c" puts "" (the working folder, whatever it is) first on sys.path: a json.py or a morvane/
// of the user's project would be imported in place of ours. The script drops it before it
// imports anything. What the user put on PYTHONPATH is absolute by then, "." too, and stays.
constexpr std::string_view kWithoutWorkingFolder =
    "import sys; sys.path[:] = [p for p in sys.path if p]; ";
// The same, with the folder of the package that came with this binary put before everything
// else. The folder is the argument after the script, taken off the argument list again, so
// that the script's own values still begin at sys.argv[1].
constexpr std::string_view kWithOwnPackage =
    "import sys; sys.path[:] = [sys.argv.pop(1)] + [p for p in sys.path if p]; ";

// python/ of the checkout whose build is the running binary (build/ravlo or
// build/<kind>/ravlo), when it holds the package and nobody but the binary's owner (or root)
// could have put anything there: python/ comes first on the path, so every module in it and
// every cached one beneath counts, and a folder that anyone may write to, /tmp say, could hold
// somebody else's. Nothing for an installed binary: it imports the package the interpreter
// finds.
std::optional<std::string> own_package_folder() {
  std::optional<std::string> exe = executable_path();
  struct stat binary {};
  if (!exe || ::stat(exe->c_str(), &binary) != 0) return std::nullopt;
  std::optional<std::string> build = parent(*exe);
  if (build && file_name(*build) != "build") build = parent(*build);
  if (!build || file_name(*build) != "build") return std::nullopt;
  std::string folder = join(parent(*build).value_or(""), "python");
  // The walk refuses a link anywhere in the tree, so the first look may follow one.
  if (!is_regular_file(join(folder, "morvane/__init__.py")) ||
      !is_private_tree(folder, binary.st_uid))
    return std::nullopt;
  return folder;
}

}  // namespace

Result<PythonRun> run_python_script(std::string_view script,
                                    const std::vector<std::string>& values) {
  auto own = own_package_folder();
  std::vector<std::string> argv{resolve_python(), "-c",
                                std::string(own ? kWithOwnPackage : kWithoutWorkingFolder) +
                                    std::string(script)};
  if (own) argv.push_back(std::move(*own));
  argv.insert(argv.end(), values.begin(), values.end());
  auto child = spawn(argv, EnvMap{});
  if (!child) return fail(child.error().message);
  // Never our own standard input: in `serve` that is the protocol stream.
  CommandOutput output = communicate(*child, {}, std::nullopt);
  if (!output.status) return fail(output.status.error());
  return PythonRun{*output.status, decode_lossy(output.out), decode_lossy(output.err)};
}

}  // namespace ravlo::platform
