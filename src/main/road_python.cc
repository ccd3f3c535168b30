// The `aliases` and `verify` roads: one-line scripts of the Python package.
#include <cstdio>
#include <string_view>

#include <fmt/format.h>

#include "main/output.h"
#include "main/roads.h"
#include "json/reader.h"
#include "platform/python_run.h"
#include "server/install_report.h"
#include "server/python_scripts.h"

namespace ravlo::cli {
namespace {

int fatal(std::string_view line) {
  std::fwrite(line.data(), 1, line.size(), stderr);
  return 1;
}

int run_aliases_command(const AliasAction& action) {
  const auto* install = std::get_if<Install>(&action);
  auto done = install ? platform::run_python_script(server::kInstallAliasesCommandScript, install->shells)
                      : platform::run_python_script(server::kRemoveAliasesCommandScript, {});
  if (!done) return fatal(fmt::format("ravlo: aliases error: Failed to run python script: {}\n", done.error()));
  if (done->status != 0)
    return fatal(fmt::format("ravlo: aliases error: Python script failed: {}\n", done->err));
  return print_stdout(done->out) ? 0 : kOutputFailed;
}

}  // namespace

int aliases_road(Aliases command) { return run_aliases_command(command.action); }

int verify_road(Verify command) {
  auto done = platform::run_python_script(server::kVerifyScript, {command.config});
  if (!done)
    return fatal(fmt::format("ravlo: verify error: Failed to run python verification script: {}\n",
                             done.error()));
  if (done->status != 0)
    return fatal(fmt::format("ravlo: verify error: Python script failed: {}\n", done->err));
  auto report = json::parse(done->out);
  if (!report)
    return fatal(fmt::format("ravlo: verify error: Failed to parse JSON: {}. Output: {}\n",
                             report.error(), done->out));
  return print_stdout(server::render_install_report(std::move(*report)) + "\n") ? 0
                                                                                : kOutputFailed;
}

}  // namespace ravlo::cli
