#include <fmt/format.h>

#include "config/substitute.h"
#include "orchestrator/node_run.h"
#include "orchestrator/tee.h"
#include "platform/process.h"
#include "util/shown_text.h"
#include "util/utf8.h"

namespace ravlo::orchestrator {
namespace {

// The bytes as text; valid UTF-8 (the usual case) is moved, not copied.
std::string text_of(std::string bytes, std::optional<bool> known_valid = std::nullopt) {
  bool valid = known_valid ? *known_valid : util::is_valid_utf8(bytes);
  return valid ? std::move(bytes) : util::decode_lossy(bytes);
}

// Whether the output will be the next text, byte for byte, in the same storage.
bool becomes_text_as_is(const Visit& visit, const CommandOutput& output) {
  bool branches = visit.node.node_type == "validator" && visit.node.branches;
  return !output.timed_out && output.status && *output.status == 0 &&
         output.out_valid_utf8 == true && !branches;
}

}  // namespace

Outcome run_command(RunState& run, const Visit& visit, std::vector<std::string> argv) {
  auto substituted = config::substitute_vars_in_args(argv, run.env);
  if (!substituted) return Stop{banner("Variable Error", substituted.error()), false, true};

  std::optional<std::string> tee_path;
  if (visit.node.tee)
    tee_path = tee_to_file(*visit.node.tee, run.text, visit.cmd, run.tool_name, run.tee_within);

  auto child = platform::spawn(*substituted, run.env);
  if (!child) {
    const auto& help = visit.node.help_msg;
    return fail_node(
        run, visit, visit.cmd, child.error().not_found ? "FileNotFound" : "SpawnError",
        banner("Dependency Error",
               help ? *help
                    : fmt::format("Dependency not found in PATH: {}", util::shown_text(visit.cmd))),
        true);
  }
  auto gate = run.echo.gate(run.text);
  auto follow = run.echo.follow(run.text.size(), run.pipe.name, successor(visit).id);
  auto output = run_command_io_with_timeout(node_timer(visit.timeout_ms), *child, run.text,
                                            run.take_spare(), follow.get(), gate.get());
  gate.reset();
  // An output that becomes the next text as it is goes on being hashed as that text (until the
  // text is replaced, in the success that follows); any other stops being read here.
  if (follow)
    run.echo.end_follow(std::move(follow), becomes_text_as_is(visit, output)
                                               ? std::optional<std::string_view>(output.out)
                                               : std::nullopt);
  return command_outcome(run, visit, std::move(output), tee_path);
}

Outcome command_outcome(RunState& run, const Visit& visit, CommandOutput output,
                        const std::optional<std::string>& tee_path) {
  if (output.timed_out)
    return fail_node(
        run, visit, visit.cmd, "Timeout",
        banner("Timeout", fmt::format("Node {} exceeded {}s.", util::shown_text(visit.cmd),
                                      timeout_seconds(visit.timeout_ms))),
        true);
  if (!output.status) {
    auto error = fmt::format("Wait Error: {}", output.status.error());
    auto text = banner("Error", error);
    return fail_node(run, visit, visit.cmd, std::move(error), std::move(text), true);
  }
  int code = *output.status;
  std::string out = text_of(std::move(output.out), output.out_valid_utf8);
  std::string err = text_of(std::move(output.err));
  if (visit.node.node_type == "validator" && visit.node.branches)
    return validator_outcome(run, visit, *visit.node.branches, code, std::move(out), err);
  if (code == 0) return succeed(run, visit, visit.cmd, std::move(out), tee_path);
  // A command that says nothing on standard error is named by its exit status.
  std::string said = util::quoted_stderr(util::trim_unicode(err));
  if (said.empty()) said = fmt::format("exit status {}", code);
  auto text = node_error_text(visit, err, said);
  return fail_node(run, visit, visit.cmd, std::move(said), std::move(text), false);
}

}  // namespace ravlo::orchestrator
