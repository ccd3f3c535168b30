/*
 * Turns a run's node records into a JSON manifest and writes it where the target says. Each record
 * becomes one step whose success is judged only by whether the record has an "error" member. A
 * named target replaces the file at that path after trying to create its parent folders. "auto"
 * makes a new file in the run's cache folder, moving to the next numbered name while the name is
 * taken. A manifest that cannot be written is reported on standard error and never fails the run.
 */
#include "orchestrator/manifest.h"

#include <fmt/format.h>
#include <unistd.h>

#include <algorithm>

#include "json/member.h"
#include "json/writer.h"
#include "orchestrator/cache_folder.h"
#include "platform/clock.h"
#include "platform/fs.h"
#include "platform/path.h"
#include "platform/reach.h"
#include "platform/stream_io.h"
#include "util/shown_text.h"
#include "util/time_text.h"
#include "util/utf8.h"

namespace ravlo::orchestrator {
namespace {

using json::member;

// Names tried for a generated manifest, when the first ones are taken.
constexpr int kMostNames = 100;

// A copy of the record's member at `key`, or `fallback` when the record has none: a record without
// "input_size" gives 0.
nlohmann::json value_or(const NodeRecord& record, const char* key, nlohmann::json fallback) {
  const auto* value = member(record, key);
  return value ? *value : fallback;
}

// `index` comes from the caller and starts at 1. A record with "error" gives ok false and status
// 1; any other gives ok true and status 0.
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
  // The branch is copied only together with a validator code, so a record that has "branch" but no
  // "validator_code" loses it here.
  if (const auto* code = member(record, "validator_code")) {
    out["validatorExitCode"] = *code;
    if (const auto* branch = member(record, "branch")) out["branch"] = *branch;
  }
  return out;
}

// Concurrent runs: the last one wins, whole.
platform::Reaching<void> write_named(const std::string& path, std::string_view text) {
  using platform::kAsGiven;
  // Only a path with a non-empty parent has folders to make: "out.json" makes none.
  if (auto folder = platform::parent(path); folder && !folder->empty())
    (void)platform::make_folders({}, *folder, kAsGiven);  // the write then says why
  return platform::replace_file({}, path, text, kAsGiven);
}

// A name that something has already: another run's manifest of the same second, a link, another
// user's file, a file with another link.
bool taken(const platform::FileError& error) {
  // Any other failure, such as a missing folder or no permission, ends the search for a name at
  // once.
  return error.errnum == EEXIST || error.refusal == platform::Refusal::theirs ||
         error.refusal == platform::Refusal::other_links;
}

// A generated name is made anew: whatever is at it already is left as it is, and the next name
// is taken. The pipe's name never leaves the folder.
platform::Reaching<void> write_generated(const std::string& pipe_name, std::string_view text,
                                         CacheFolder& cache) {
  // The cache folder is asked for with Missing::make; if that fails, its error is returned before
  // any name is tried.
  auto folder = cache.get(platform::Missing::make);
  if (!folder) return std::unexpected(folder.error());
  std::string stem = pipe_name;
  // "team/a" becomes "team_a", so the stem stays a single path component.
  std::ranges::replace_if(
      stem, [](char c) { return c == '/' || c == '\0'; }, '_');
  // One stamp serves every try, so all the numbered names belong to the same second.
  const std::string stamp = util::file_stamp(platform::now_utc());
  platform::Reaching<void> written;
  // There are 101 tries: next 0 gives "{stem}-{stamp}.json", and 1 to 100 give "-1" to "-100". If
  // every name is taken, the last refusal is what is returned.
  for (int next = 0; next <= kMostNames; ++next) {
    auto name = next == 0 ? fmt::format("{}-{}.json", stem, stamp)
                          : fmt::format("{}-{}-{}.json", stem, stamp, next);
    // The file is made with kOurs, and whatever already sits at a name is never overwritten.
    written = platform::make_new_file(from_cache(**folder), name, text, platform::kOurs);
    if (written || !taken(written.error())) break;
  }
  return written;
}

}  // namespace

std::string_view run_status(bool failed) { return failed ? "fail" : "pass"; }

nlohmann::json build_run_manifest(const config::Pipe& pipe, const PipeVars& vars,
                                  const std::vector<NodeRecord>& records, std::string_view output,
                                  std::string_view status, std::string_view started_at) {
  // Steps follow the records' order and are numbered from 1.
  auto steps = nlohmann::json::array();
  for (std::size_t i = 0; i < records.size(); ++i) steps.push_back(step(records[i], i + 1));
  // completedAt is read here, so it records when the manifest was built. finalOutput keeps at most
  // kManifestOutputBytes (2000) bytes and is cut only between characters.
  return {
      {"completedAt", util::rfc3339(platform::now_utc())},
      {"finalOutput", util::truncate_at_char_boundary(output, kManifestOutputBytes)},
      {"pipe", pipe.name},
      {"startedAt", started_at},
      {"status", status},
      {"steps", std::move(steps)},
      {"vars", nlohmann::json(vars)},
  };
}

void finalize_run_manifest(const RunManifestContext& ctx, std::string_view output,
                           const std::vector<NodeRecord>& records, bool failed,
                           CacheFolder& cache) {
  // An empty target means no manifest at all, not even a generated one.
  if (ctx.target.empty()) return;
  write_run_manifest(ctx.target, ctx.pipe, ctx.vars, records, output, run_status(failed),
                     ctx.started_at, cache);
}

void write_run_manifest(std::string_view target, const config::Pipe& pipe, const PipeVars& vars,
                        const std::vector<NodeRecord>& records, std::string_view output,
                        std::string_view status, std::string_view started_at, CacheFolder& cache) {
  auto text =
      json::dump_pretty(build_run_manifest(pipe, vars, records, output, status, started_at));
  // Only the exact string "auto" picks a generated name; any other target is used as a file path.
  auto written = target == "auto" ? write_generated(pipe.name, text, cache)
                                  : write_named(std::string(target), text);
  // The write's own failure is ignored, so this function never fails outward.
  if (!written)
    (void)platform::write_all(
        STDERR_FILENO,
        fmt::format("ravlo: could not write the manifest {}: {}\n",
                    util::shown_text(written.error().path), platform::describe(written.error())));
}

}  // namespace ravlo::orchestrator
