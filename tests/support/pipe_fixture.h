#pragma once
// A fixture for engine tests: a private working folder, small shell scripts on PATH as node
// programs, and an environment with node logging, script folder and time-out defaults unset.
#include <filesystem>
#include <string>
#include <utility>

#include "config/records.h"
#include "orchestrator/engine.h"
#include "platform/env.h"
#include "support/children.h"
#include "support/sandbox.h"

namespace ravlo::test {

class PipeTest : public ChildTest {
 protected:
  TempDir dir;
  ScopedCwd cwd{dir.path()};
  ScopedEnv path{"PATH",
                 dir.path("bin") + ":" + platform::env_var("PATH").value_or("/usr/bin:/bin")};
  ScopedEnv log_level{"PIPE_LOG_LEVEL", std::nullopt};
  ScopedEnv log_prefix{"PIPE_LOG_PREFIX", std::nullopt};
  ScopedEnv script_dir{"PIPE_SCRIPT_DIR", std::nullopt};
  ScopedEnv timeout{"PIPE_NODE_TIMEOUT_MS", std::nullopt};
  ScopedEnv audit_header{"QUILL_AUDIT_HEADER", std::nullopt};
  ScopedEnv tool_name{"QUILL_TOOL_NAME", std::nullopt};
  ScopedEnv virtual_env{"VIRTUAL_ENV", std::nullopt};

  // An executable /bin/sh script named `name` on PATH.
  std::string tool(const std::string& name, const std::string& body) const {
    auto file = dir.write("bin/" + name, "#!/bin/sh\n" + body + "\n");
    std::filesystem::permissions(file, std::filesystem::perms::owner_all);
    return file;
  }

  static config::Node node(std::string cmd, nlohmann::json args = nlohmann::json::array()) {
    config::Node n;
    n.cmd = std::move(cmd);
    n.args = std::move(args);
    return n;
  }
  static config::Node with_id(config::Node n, std::string id,
                              std::optional<std::string> next = std::nullopt) {
    n.id = std::move(id);
    n.next = std::move(next);
    return n;
  }
  static config::Pipe pipe_of(std::vector<config::Node> nodes) {
    config::Pipe p;
    p.name = "p";
    p.nodes = std::move(nodes);
    return p;
  }
  // Node log lines with only the node and size fields, so that they carry no times.
  static config::Pipe logged(config::Pipe p) {
    p.logging =
        config::PipeLogging{true, std::nullopt, "full", std::vector<std::string>{"node", "tokens"}};
    return p;
  }

  orchestrator::PipeRunResult run(const config::Pipe& p, std::string input,
                                  orchestrator::RunOptions options = {}) {
    return orchestrator::run_pipe(p, {}, std::move(input), std::move(options));
  }
  struct ManifestRun {
    orchestrator::PipeRunResult result;
    bool manifest_written;
  };
  ManifestRun run_with_manifest(const config::Pipe& p, std::string input) {
    auto target = dir.file("manifest.json");
    std::filesystem::remove(target);
    auto result = run(p, std::move(input), {.manifest_target = target});
    return {std::move(result), std::filesystem::exists(target)};
  }
};

}  // namespace ravlo::test
