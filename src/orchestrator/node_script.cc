#include <fmt/format.h>

#include "platform/child_env.h"
#include "orchestrator/node_run.h"
#include "platform/env.h"
#include "platform/fs.h"
#include "platform/path.h"
#include "platform/utf8.h"

namespace ravlo::orchestrator {
namespace {

struct ScriptFiles {
  std::string python, mandate;
};

// Worked out afresh at every call: the folder and the files may change during a run.
ScriptFiles script_files(std::string_view cmd) {
  auto folder = platform::env_var("PIPE_SCRIPT_DIR").value_or(".gemini/scripts");
  return {platform::decode_lossy(platform::join(folder, fmt::format("{}.py", cmd))),
          platform::join(folder, fmt::format("{}.md", cmd))};
}

std::vector<std::string> with_args(std::vector<std::string> head, const nlohmann::json& args) {
  for (auto& arg : string_args(args)) head.push_back(std::move(arg));
  return head;
}

}  // namespace

std::string script_label(std::string_view cmd) {
  auto files = script_files(cmd);
  if (platform::exists(files.python) || platform::exists(files.mandate))
    return fmt::format("script:{}", cmd);
  return std::string(cmd);
}

Outcome run_script(RunState& run, const Visit& visit) {
  auto files = script_files(visit.cmd);
  if (platform::exists(files.python))
    return run_command(run, visit, with_args({platform::resolve_python(), files.python}, visit.node.args));
  if (platform::exists(files.mandate)) {
    if (auto mandate = platform::read_text_file(files.mandate)) {
      auto text = banner(fmt::format("Mandate ({})", visit.cmd),
                         fmt::format("{}\n\n[Content]\n{}", *mandate, run.text));
      return succeed(run, visit, fmt::format("script:{} (mandate)", visit.cmd), std::move(text),
                     std::nullopt);
    }
  }
  return run_command(run, visit, with_args({platform::resolve_executable(visit.cmd)}, visit.node.args));
}

}  // namespace ravlo::orchestrator
