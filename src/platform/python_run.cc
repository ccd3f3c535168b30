#include "platform/python_run.h"

#include "platform/child_env.h"
#include "platform/communicate.h"
#include "platform/process.h"
#include "platform/utf8.h"

namespace ravlo::platform {

Result<PythonRun> run_python_script(std::string_view script, const std::vector<std::string>& values) {
  std::vector<std::string> argv{resolve_python(), "-c", std::string(script)};
  argv.insert(argv.end(), values.begin(), values.end());
  auto child = spawn(argv, EnvMap{});
  if (!child) return fail(child.error().message);
  // Never our own standard input: in `serve` that is the protocol stream.
  CommandOutput output = communicate(*child, {}, std::nullopt);
  if (!output.status) return fail(output.status.error());
  return PythonRun{*output.status, decode_lossy(output.out), decode_lossy(output.err)};
}

}  // namespace ravlo::platform
