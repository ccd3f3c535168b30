/*
 * Runs one pipe over an input text. The nodes are laid out as a main list and named branch
 * sequences, and every id is mapped to its entry. A loop starts at the first main node and follows
 * the Next id each visit returns. It ends when no id is left, when a Stop arrives, when an id is
 * unknown or when the step limit is reached. RunState carries the current text, the records, the
 * echo guard and the child environment through every visit. finish settles the echo guard and,
 * when asked, finalizes the manifest before handing back the output and the records.
 */
#include <fmt/format.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <map>

#include "orchestrator/condition.h"
#include "orchestrator/echo_guard.h"
#include "orchestrator/engine.h"
#include "orchestrator/manifest.h"
#include "orchestrator/node_log.h"
#include "orchestrator/node_run.h"
#include "platform/env.h"
#include "util/number.h"
#include "util/shown_text.h"
#include "util/time_text.h"

namespace ravlo::orchestrator {
namespace {

// Input that already holds this marker is handed back untouched, with no records and no manifest.
constexpr std::string_view kAuditMarker = "--- [Quillon Audit] ---";
constexpr std::uint64_t kDefaultTimeoutMs = 30000;
// Steps 0 through 99 each visit one node; the check at step 100 returns the Loop Guard banner,
// failed, without finalizing the manifest.
constexpr unsigned kMaxSteps = 100;

// Refers to a node inside the config pipe, so the pipe must outlive every Graph built from it.
// default_next is the id of the following node in the same list and is empty for the last one.
struct NodeEntry {
  const config::Node& node;
  std::string id;
  std::optional<std::string> default_next;
};

using IdFor = std::string (*)(std::string_view list, std::size_t index);

std::string main_id(std::string_view, std::size_t index) {
  return fmt::format("__node_{}__", index);
}
std::string branch_id(std::string_view sequence, std::size_t index) {
  return fmt::format("__branch_{}_{}__", sequence, index);
}

std::vector<NodeEntry> entries_of(const std::vector<config::Node>& nodes, std::string_view list,
                                  IdFor generated) {
  // An explicit id wins; otherwise main index 2 becomes "__node_2__" and index 0 of sequence "fix"
  // becomes "__branch_fix_0__". default_next uses the same rule, so it names the next node's
  // explicit id when there is one.
  auto id_at = [&](std::size_t i) { return nodes[i].id ? *nodes[i].id : generated(list, i); };
  std::vector<NodeEntry> entries;
  for (std::size_t i = 0; i < nodes.size(); ++i) {
    std::optional<std::string> next;
    if (i + 1 < nodes.size()) next = id_at(i + 1);
    entries.push_back({nodes[i], id_at(i), std::move(next)});
  }
  return entries;
}

// The id table points into the entry lists, so a graph stays where it was built.
struct Graph {
  // Main entries go into ids before sequence entries, so a sequence node that reuses a main id
  // takes over that id.
  explicit Graph(const config::Pipe& pipe) : main(entries_of(pipe.nodes, "", main_id)) {
    if (pipe.branch_sequences)
      for (const auto& [name, nodes] : *pipe.branch_sequences)
        sequences.emplace(name, entries_of(nodes, name, branch_id));
    // Pointers into vectors that never change after construction, which is why copying is deleted.
    for (const auto& entry : main) ids.insert_or_assign(entry.id, &entry);
    for (const auto& [name, entries] : sequences)
      for (const auto& entry : entries) ids.insert_or_assign(entry.id, &entry);
  }
  Graph(const Graph&) = delete;
  Graph& operator=(const Graph&) = delete;

  std::vector<NodeEntry> main;
  std::map<std::string, std::vector<NodeEntry>> sequences;
  std::map<std::string, const NodeEntry*> ids;  // a later entry replaces an earlier one
};

platform::ChildEnv child_env_of(const PipeVars& vars, const RunOptions& options) {
  // The base environment comes first and pipe variables override it. QUILL_AUDIT_HEADER is only a
  // fallback, so a variable may set it; the tool name and agent label overwrite whatever is there.
  platform::ChildEnv env = platform::build_child_env();
  for (const auto& [name, value] : vars) env.insert_or_assign(name, value);
  env.try_emplace("QUILL_AUDIT_HEADER", "compact");
  if (options.tool_name) env.insert_or_assign("QUILL_TOOL_NAME", *options.tool_name);
  if (options.agent_label) env.insert_or_assign("QUILL_AGENT_LABEL", *options.agent_label);
  env.insert_or_assign(kNestedRunMark, kNestedRunMarkValue);  // whatever a variable said
  return env;
}

// Whether the text holds the audit marker. Its rarest letter is looked for first: that runs far
// faster over a large log than a search that stops at every '-'.
bool holds_audit_marker(std::string_view text) {
  // Five characters come before the marker's 'Q', so the search starts at 5. For a hit at `at`,
  // the marker is compared from at - 5, which can never go below zero.
  constexpr std::size_t kAt = 5;  // of the 'Q'
  for (std::size_t from = kAt; from < text.size();) {
    const void* q = std::memchr(text.data() + from, 'Q', text.size() - from);
    if (q == nullptr) return false;
    std::size_t at = static_cast<std::size_t>(static_cast<const char*>(q) - text.data());
    if (text.substr(at - kAt).starts_with(kAuditMarker)) return true;
    // On a 'Q' that does not complete the marker, the search goes on from the next byte.
    from = at + 1;
  }
  return false;
}

bool skipped(const NodeEntry& entry, RunState& run) {
  // The condition is tested before the echo guard, so a node passed over by its condition never
  // reaches the echo check.
  if (entry.node.condition && !evaluate_condition(*entry.node.condition, run.text)) return true;
  if (!run.echo.check(run.text, run.pipe.name, entry.id)) return false;
  fmt::print(stderr,
             "[Morvane] Echo guard: node {} passed over (the same text is being worked on)\n",
             util::shown_text(entry.id));
  return true;
}

// From the echo check to the node's outcome the node is at work on its text; then its echo
// file counts no more.
struct AtWork {
  RunEchoGuard& echo;
  // Runs on every return from visit_node, including the Stop for a missing cmd, so the echo claim
  // never outlives the visit.
  ~AtWork() { echo.release(); }
};

std::string label_of(const config::Node& node, const std::string& cmd) {
  // Only mcp and script nodes get their own labels; every other type is shown by its cmd.
  if (node.node_type == "mcp") return mcp_label(node);
  if (node.node_type == "script") return script_label(cmd);
  return cmd;
}

Outcome run_node(RunState& run, const Visit& visit) {
  if (visit.node.node_type == "mcp") return run_mcp(run, visit);
  if (visit.node.node_type == "script") return run_script(run, visit);
  // Any node_type other than mcp or script runs cmd as an executable with the node's string
  // arguments.
  std::vector<std::string> argv = {platform::resolve_executable(visit.cmd)};
  for (auto& arg : string_args(visit.node.args)) argv.push_back(std::move(arg));
  return run_command(run, visit, std::move(argv));
}

// One node visit: skipped, refused for a missing cmd, or run.
Outcome visit_node(RunState& run, const NodeEntry& entry, std::uint64_t default_timeout) {
  const config::Node& node = entry.node;
  // A skipped last node has no default_next, so the run ends there as a success.
  if (skipped(entry, run)) return Next{entry.default_next};
  AtWork at_work{run.echo};
  std::string cmd = node.cmd.value_or("");
  // Only mcp nodes may leave cmd out; for every other type an empty cmd stops the run.
  if (node.node_type != "mcp" && cmd.empty())
    return Stop{fmt::format("Error: Node cmd must be defined for node type '{}'", node.node_type),
                true};
  // The node's own timeout in seconds, when given, replaces the run-wide default.
  Visit visit{node,
              entry.default_next,
              node.timeout ? node_timeout_ms(*node.timeout) : default_timeout,
              cmd,
              label_of(node, cmd),
              {},
              run.text.size()};
  // The entry is logged before the start instant is taken, so logging time is not counted in the
  // node's duration.
  log_node_event(run.pipe, "entry", visit.label, run.tool_name, 0, 0, 0.0, false);
  visit.start = platform::now_instant();
  return run_node(run, visit);
}

}  // namespace

std::uint64_t default_timeout_ms() {
  // Unset, the variable reads as "30000"; text that parse_u64_strict refuses also falls back to
  // kDefaultTimeoutMs.
  auto text = platform::env_var("PIPE_NODE_TIMEOUT_MS").value_or("30000");
  return util::parse_u64_strict(text).value_or(kDefaultTimeoutMs);
}

std::uint64_t node_timeout_ms(double seconds) {
  double ms = seconds * 1000.0;
  // NaN is tested first because comparisons with it are false; 0 or negative seconds give 0.
  if (std::isnan(ms) || ms <= 0) return 0;
  constexpr double kLimit = 18446744073709551616.0;  // 2^64
  // Casting a double of 2^64 or more, or +inf, is undefined, so those clamp to the maximum; below
  // that the cast truncates, e.g. 1.5 s gives 1500 and 0.0004 s gives 0.
  if (ms >= kLimit) return std::numeric_limits<std::uint64_t>::max();
  return static_cast<std::uint64_t>(ms);
}

PipeRunResult run_pipe(const config::Pipe& pipe, const config::ServerMap& servers,
                       std::string input, RunOptions options) {
  // The marker check comes before variable resolution, so a pass-through is never failed and
  // records nothing.
  if (holds_audit_marker(input)) return {std::move(input), {}};

  auto vars = resolve_pipe_vars(pipe, options.vars.value_or(PipeVars{}));
  // A variable error fails the run with a banner and no records, before any manifest exists.
  if (!vars) return {banner("Variable Error", vars.error()), {}, true};
  // The child environment is built from *vars here, before the manifest moves them away on the
  // next line.
  RunState run{pipe, servers, options.tool_name, options.tee_within, child_env_of(*vars, options),
               std::move(input)};
  RunManifestContext manifest{options.manifest_target.value_or(""), pipe, std::move(*vars),
                              util::rfc3339(platform::now_utc())};
  const std::uint64_t default_timeout = default_timeout_ms();
  const Graph graph(pipe);

  auto finish = [&](std::string output, bool finalize, bool failed) -> PipeRunResult {
    // Settling comes before `output` is moved, since the output may be the run's own text.
    run.echo.settle();  // the output may be the current text's storage
    if (finalize) finalize_run_manifest(manifest, output, run.records, failed, run.cache);
    return {std::move(output), std::move(run.records), failed};
  };

  std::optional<std::string> current;
  // An empty main list leaves current unset, so the loop is skipped and the input text is returned
  // as a success.
  if (!graph.main.empty()) current = graph.main.front().id;
  for (unsigned steps = 0; current; ++steps) {
    if (steps >= kMaxSteps)
      return finish(
          banner("Loop Guard", fmt::format("Pipe '{}' exceeded {} steps. Possible infinite loop.",
                                           util::shown_text(pipe.name), kMaxSteps)),
          false, true);
    // Node ids are searched before sequence names, so a node whose id equals a sequence name is
    // the one entered.
    auto found = graph.ids.find(*current);
    if (found == graph.ids.end()) {
      // A sequence is entered at its first node; an empty one is left at once, as an empty main
      // list is, and the run ends there.
      if (auto sequence = graph.sequences.find(*current); sequence != graph.sequences.end()) {
        // An empty sequence ends the run as a success with the current text.
        if (sequence->second.empty()) break;
        current = sequence->second.front().id;
        continue;
      }
      const std::string unknown =
          fmt::format("Unknown node id '{}' in pipe '{}'.", util::shown_text(*current),
                      util::shown_text(pipe.name));
      fmt::print(stderr, "[Morvane] {} Stopping.\n", unknown);
      // The text as it stands is no answer: the run failed.
      return finish(banner("Error", unknown), true, true);
    }
    auto outcome = visit_node(run, *found->second, default_timeout);
    if (auto* stop = std::get_if<Stop>(&outcome)) {
      // Records are cleared before finish moves them, so the caller receives none.
      if (stop->drop_records) run.records.clear();
      return finish(std::move(stop->output), stop->finalize_manifest, true);
    }
    // A Next with no id ends the loop normally.
    current = std::move(std::get<Next>(outcome).id);
  }
  return finish(std::move(run.text), true, false);
}

}  // namespace ravlo::orchestrator
