/*
 * Turns a validator node's exit code into the next step of the run. The code, written as decimal
 * text, picks a branch; failing that, "default" does. The branch target becomes the Next id that
 * the run loop follows.
 */
#include <fmt/format.h>

#include "orchestrator/node_run.h"

namespace ravlo::orchestrator {

Outcome validator_outcome(RunState& run, const Visit& visit, const config::StringMap& branches,
                          int code, std::string out, std::string_view err) {
  // With branches {"0": "done", "default": "retry"}, exit code 2 finds no "2" and so goes to
  // "retry".
  auto target = branches.find(std::to_string(code));
  if (target == branches.end()) target = branches.find("default");
  if (target == branches.end()) {
    auto error = fmt::format("Validator exited {} with no matching branch", code);
    auto text = node_error_text(visit, err, error);
    return fail_node(run, visit, visit.cmd, std::move(error), std::move(text), true);
  }

  run.records.push_back(
      {{"node", visit.cmd}, {"validator_code", code}, {"branch", target->second}});
  log_exit(run, visit, out.size(), false);
  // Empty output keeps the text the validator was given, so the next node still sees it.
  if (!out.empty()) run.replace_text(std::move(out));
  return Next{target->second};
}

}  // namespace ravlo::orchestrator
