#include "platform/python_run.h"

#include <optional>

#include "platform/child_env.h"
#include "platform/communicate.h"
#include "platform/fs.h"
#include "platform/path.h"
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
// build/<kind>/ravlo), when it holds the package. Nothing for an installed binary: it imports
// the package the interpreter finds.
std::optional<std::string> own_package_folder() {
  auto folder = executable_path().and_then([](const std::string& exe) { return parent(exe); });
  for (int up = 1; up <= 2 && folder; ++up) {
    folder = parent(*folder);
    if (!folder) break;
    std::string candidate = join(*folder, "python");
    if (is_regular_file(join(candidate, "morvane/__init__.py"))) return candidate;
  }
  return std::nullopt;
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
