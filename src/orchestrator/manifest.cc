#include "orchestrator/manifest.h"

#include <fmt/format.h>

#include <algorithm>

#include "json/member.h"
#include "json/writer.h"
#include "orchestrator/cache_folder.h"
#include "platform/clock.h"
#include "platform/fs.h"
#include "platform/path.h"
#include "platform/replace_file.h"
#include "platform/utf8.h"

namespace ravlo::orchestrator {
namespace {

using json::member;

nlohmann::json value_or(const NodeRecord& record, const char* key, nlohmann::json fallback) {
  const auto* value = member(record, key);
  return value ? *value : fallback;
}

nlohmann::json step(const NodeRecord& record, std::size_t index) {
  nlohmann::json out = {
      {"index", index},
      {"cmd", value_or(record, "node", "unknown")},
      {"inputSize", value_or(record, "input_size", 0)},
      {"outputSize", value_or(record, "output_size", 0)},
  };
  const auto* error = member(record, "error");
  out["ok"] = error == nullptr;
  out["status"] = error == nullptr ? 0 : 1;
  if (error) out["error"] = *error;
  if (const auto* code = member(record, "validator_code")) {
    out["validatorExitCode"] = *code;
    if (const auto* branch = member(record, "branch")) out["branch"] = *branch;
  }
  return out;
}

}  // namespace

std::string_view run_status(std::string_view output) {
  return output.starts_with("--- [Morvane:") || output.starts_with("Error") ? "fail" : "pass";
}

nlohmann::json build_run_manifest(const config::Pipe& pipe, const PipeVars& vars,
                                  const std::vector<NodeRecord>& records, std::string_view output,
                                  std::string_view status, std::string_view started_at) {
  auto steps = nlohmann::json::array();
  for (std::size_t i = 0; i < records.size(); ++i) steps.push_back(step(records[i], i + 1));
  return {
      {"completedAt", platform::rfc3339(platform::now_utc())},
      {"finalOutput", platform::truncate_at_char_boundary(output, kManifestOutputBytes)},
      {"pipe", pipe.name},
      {"startedAt", started_at},
      {"status", status},
      {"steps", std::move(steps)},
      {"vars", nlohmann::json(vars)},
  };
}

void finalize_run_manifest(const RunManifestContext& ctx, std::string_view output,
                           const std::vector<NodeRecord>& records) {
  if (ctx.target.empty()) return;
  write_run_manifest(ctx.target, ctx.pipe, ctx.vars, records, output, run_status(output),
                     ctx.started_at);
}

void write_run_manifest(std::string_view target, const config::Pipe& pipe, const PipeVars& vars,
                        const std::vector<NodeRecord>& records, std::string_view output,
                        std::string_view status, std::string_view started_at) {
  auto text =
      json::dump_pretty(build_run_manifest(pipe, vars, records, output, status, started_at));
  // Concurrent runs: the last one wins, whole.
  if (target != "auto") {
    const std::string path(target);
    if (auto folder = platform::parent(path); folder && !folder->empty())
      platform::create_directories(*folder);
    (void)platform::replace_file(path, text);
    return;
  }
  // A generated name is ours alone: whatever a project holds there is replaced, never followed,
  // unless it is another's file or has another link. The pipe's name never leaves the folder.
  auto folder = hold_cache_folder(platform::Missing::make);
  if (!folder) return;
  std::string stem = pipe.name;
  std::ranges::replace_if(
      stem, [](char c) { return c == '/' || c == '\0'; }, '_');
  auto name = fmt::format("{}-{}.json", stem, platform::file_stamp(platform::now_utc()));
  (void)platform::replace_file({*folder, name}, text, platform::LastLink::refuse,
                               platform::Owner::ours);
}

}  // namespace ravlo::orchestrator
