#include "platform/python_run.h"

#include "platform/child_env.h"
#include "platform/communicate.h"
#include "platform/process.h"
#include "platform/utf8.h"

namespace ravlo::platform {
namespace {

// "-c" puts "" (the working folder, whatever it is) first on sys.path: a json.py or a morvane/
// of the user's project would be imported in place of ours. The script drops it before it
// imports anything. What the user put on PYTHONPATH is absolute by then, "." too, and stays.
constexpr std::string_view kWithoutWorkingFolder =
    "import sys; sys.path[:] = [p for p in sys.path if p]; ";

}  // namespace

Result<PythonRun> run_python_script(std::string_view script,
                                    const std::vector<std::string>& values) {
  std::vector<std::string> argv{resolve_python(), "-c",
                                std::string(kWithoutWorkingFolder) + std::string(script)};
  argv.insert(argv.end(), values.begin(), values.end());
  auto child = spawn(argv, EnvMap{});
  if (!child) return fail(child.error().message);
  // Never our own standard input: in `serve` that is the protocol stream.
  CommandOutput output = communicate(*child, {}, std::nullopt);
  if (!output.status) return fail(output.status.error());
  return PythonRun{*output.status, decode_lossy(output.out), decode_lossy(output.err)};
}

}  // namespace ravlo::platform
