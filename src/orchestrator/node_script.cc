#include <fcntl.h>
#include <fmt/format.h>

#include "orchestrator/node_run.h"
#include "platform/child_env.h"
#include "platform/env.h"
#include "platform/fs.h"
#include "platform/path.h"
#include "platform/reach.h"
#include "util/utf8.h"

namespace ravlo::orchestrator {
namespace {

// A script file of the node, looked at afresh at every call (the folder and the files may change
// during a run), in PIPE_SCRIPT_DIR as the user named it (an empty one names the working
// folder), else in ".gemini/scripts" of the working folder. Either is reached by the same rule,
// every folder and link on its way from the root of its path (or from the working folder) judged.
struct ScriptFile {
  std::string path;  // as the command line of the node names it
  platform::Reaching<platform::Place> place;
};

ScriptFile script_file(std::string_view cmd, std::string_view extension) {
  std::string path =
      platform::join(platform::env_var("PIPE_SCRIPT_DIR").value_or(".gemini/scripts"),
                     fmt::format("{}{}", cmd, extension));
  auto place = platform::look_at_file({}, path, platform::kFound);
  // The interpreter opens a Python file by its name once more: one that someone else could put
  // elsewhere meanwhile would have their code run as us.
  if (place && extension == ".py" && !place->steady)
    place = platform::refused(platform::Refusal::unsteady, 0, place->path);
  return {std::move(path), std::move(place)};
}

// Only a regular file is there to be run, never waited on: what another user put there, or
// could put there before it is run, is passed over, and named once.
bool is_there(const ScriptFile& file) {
  if (!file.place && (file.place.error().refusal == platform::Refusal::theirs ||
                      file.place.error().refusal == platform::Refusal::unsteady))
    platform::say_passed_over(file.place.error(), platform::Remedy::none);
  return file.place.has_value();
}

std::vector<std::string> with_args(std::vector<std::string> head, const nlohmann::json& args) {
  for (auto& arg : string_args(args)) head.push_back(std::move(arg));
  return head;
}

}  // namespace

std::string script_label(std::string_view cmd) {
  if (is_there(script_file(cmd, ".py")) || is_there(script_file(cmd, ".md")))
    return fmt::format("script:{}", cmd);
  return std::string(cmd);
}

Outcome run_script(RunState& run, const Visit& visit) {
  if (auto python = script_file(visit.cmd, ".py"); is_there(python))
    return run_command(
        run, visit,
        with_args({platform::resolve_python(), util::decode_lossy(python.path)}, visit.node.args));
  if (auto mandate = script_file(visit.cmd, ".md"); is_there(mandate)) {
    auto file = platform::open_found(*mandate.place, O_RDONLY);
    if (auto text = file ? platform::read_text_from(file->get()) : fail("")) {
      auto banner_text = banner(fmt::format("Mandate ({})", visit.cmd),
                                fmt::format("{}\n\n[Content]\n{}", *text, run.text));
      return succeed(run, visit, fmt::format("script:{} (mandate)", visit.cmd),
                     std::move(banner_text), std::nullopt);
    }
  }
  return run_command(run, visit,
                     with_args({platform::resolve_executable(visit.cmd)}, visit.node.args));
}

}  // namespace ravlo::orchestrator
