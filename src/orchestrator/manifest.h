#pragma once
// The run manifest: a pretty JSON file describing one finished run.
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>
#include <vector>

#include "config/records.h"
#include "orchestrator/cache_folder.h"
#include "orchestrator/pipe_vars.h"
#include "orchestrator/records.h"

namespace ravlo::orchestrator {

struct RunManifestContext {
  std::string target;  // "" for none, "auto" for a generated path, else a file path
  config::Pipe pipe;
  PipeVars vars;
  std::string started_at;  // RFC 3339
};

inline constexpr std::size_t kManifestOutputBytes = 2000;

// "fail" for a run that ended on a failure, else "pass", whatever its output begins with.
std::string_view run_status(bool failed);

// The manifest object, completed now.
nlohmann::json build_run_manifest(const config::Pipe& pipe, const PipeVars& vars,
                                  const std::vector<NodeRecord>& records, std::string_view output,
                                  std::string_view status, std::string_view started_at);

// Writes the manifest of a run that `failed` or not when the context has a target; never fails.
void finalize_run_manifest(const RunManifestContext& ctx, std::string_view output,
                           const std::vector<NodeRecord>& records, bool failed, CacheFolder& cache);

// "auto" means ".pipe_cache/{pipe}-{UTC stamp}.json" in the run's cache folder, only when it
// is ours (see cache_folder.h), made anew there: at the next free name ("-1", "-2", ...) when
// anything has that name already, so that runs of one second keep a manifest each. Missing
// folders are created. A manifest that cannot be written says why in one line on standard error.
void write_run_manifest(std::string_view target, const config::Pipe& pipe, const PipeVars& vars,
                        const std::vector<NodeRecord>& records, std::string_view output,
                        std::string_view status, std::string_view started_at, CacheFolder& cache);

}  // namespace ravlo::orchestrator
