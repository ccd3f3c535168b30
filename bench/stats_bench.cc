// Ledger statistics against jq and wc -l on a generated ledger of realistic events.
//   stats_bench [EVENTS]   (default 1,000,000, about 370 MB; a ledger 10x smaller is run too)
// Each measurement is the best of three runs; ours runs in a forked child so that its peak
// resident memory can be read from wait4.
#include <fcntl.h>
#include <fmt/format.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/clock.h"
#include "platform/fs.h"
#include "telemetry/event.h"
#include "telemetry/stats.h"

namespace {

using ravlo::telemetry::TelemetryEvent;

// An xorshift generator with a fixed nonzero seed, so every call of generate writes the same
// ledger for the same event count.
struct Rng {
  std::uint64_t state = 0x9E3779B97F4A7C15ULL;
  std::uint64_t next() {
    state ^= state << 13;
    state ^= state >> 7;
    state ^= state << 17;
    return state;
  }
  // Gives a value in [0, n); n must not be zero, and every caller here passes a positive count.
  std::uint64_t below(std::uint64_t n) { return next() % n; }
};

// Start times rise by three seconds per index plus a random offset under one second, so the ledger
// stays in time order.
TelemetryEvent make_event(Rng& rng, std::uint64_t i) {
  static const char* kPipes[] = {"standard-distill", "log-squeeze", "diff-digest", "json-trim",
                                 "test-failures", "stack-trace-fold"};
  static const char* kLabels[] = {"cli:run", "mcp:pipe_run", "mcp:pipe_read_file",
                                  "mcp:pipe_run_dynamic", "cli:run-dynamic"};
  static const char* kPlatforms[] = {"Generic CLI", "Cursor", "VSCode", "Claude Desktop", "Gemini CLI"};
  // Three of the five entries are Main, so about 60% of events carry that agent.
  static const char* kAgents[] = {"Main", "Main", "Main", "->reviewer", "->planner"};
  // Nine of ten entries are tool_call, so about 90% of events are tool calls and 10% fallbacks.
  static const char* kTypes[] = {"tool_call", "tool_call", "tool_call", "tool_call", "tool_call",
                                 "tool_call", "tool_call", "tool_call", "tool_call", "fallback"};
  const char* pipe = kPipes[rng.below(6)];
  // in lies in [200, 400199] and out in [0, 1.25·in); with in = 1000, out is below 1250, so about
  // one event in five grows and feeds the added total rather than saved.
  std::uint64_t in = 200 + rng.below(400000), out = rng.below(in + in / 4);
  auto start = ravlo::platform::SystemTime(std::chrono::seconds(1735689600 + i * 3)) +
               std::chrono::milliseconds(rng.below(1000));
  TelemetryEvent e;
  e.type = kTypes[rng.below(10)];
  // below(3) is nonzero two times in three, giving "cli"; the rest get a UUID-shaped id.
  // Reordering these rng calls changes the whole generated ledger.
  e.session_id = rng.below(3) ? "cli" : fmt::format("{:08x}-{:04x}-4{:03x}-a{:03x}-{:012x}",
                                                    rng.next() & 0xffffffff, rng.below(65536),
                                                    rng.below(4096), rng.below(4096),
                                                    rng.next() & 0xffffffffffffULL);
  e.start_time = ravlo::util::rfc3339(start);
  e.tool_name = fmt::format("{}:{}", pipe, kLabels[rng.below(5)]);
  e.original_chars = in;
  e.final_chars = out;
  e.original_tokens = in / 4;
  e.final_tokens = out / 4;
  // Latency spans 0 to just under 5000 ms, in steps of a thousandth of a millisecond.
  e.latency_ms = static_cast<double>(rng.below(5'000'000)) / 1000.0;
  e.platform = kPlatforms[rng.below(5)];
  e.agent = kAgents[rng.below(5)];
  e.pipe_name = pipe;
  e.tier = "tier";
  return e;
}

// Written in slices, so that the bench itself stays small (its children inherit its pages).
std::uint64_t generate(const std::string& path, std::uint64_t events) {
  std::FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) throw std::runtime_error("cannot create " + path);
  Rng rng;
  std::string slice;
  std::uint64_t bytes = 0;
  for (std::uint64_t i = 0; i < events; ++i) {
    // value() throws if serialisation fails, which ends the bench.
    slice += ravlo::telemetry::serialize_telemetry_event(make_event(rng, i)).value();
    slice += '\n';
    // The buffer is written out once it passes 1 MiB, and at the last event; with zero events
    // nothing is written and 0 bytes are returned.
    if (slice.size() > (1 << 20) || i + 1 == events) {
      std::fwrite(slice.data(), 1, slice.size(), f);
      bytes += slice.size();
      slice.clear();
    }
  }
  std::fclose(f);
  return bytes;
}

// seconds starts huge so that the first real run always replaces the empty Run in best_of_3;
// peak_kb takes ru_maxrss.
struct Run {
  double seconds = 1e300;
  long peak_kb = 0;
  std::string output;
};

// Forks; the child runs `body` with its standard output into a pipe. Gives wall time, peak RSS
// and the output.
template <class Body>
Run run_child(Body body) {
  int fds[2];
  if (::pipe(fds) != 0) throw std::runtime_error("pipe");
  // The clock starts before fork, so the fork's cost is part of the figure.
  auto t0 = std::chrono::steady_clock::now();
  std::fflush(stdout);  // else the child would print our buffered lines again
  pid_t pid = ::fork();
  if (pid == 0) {
    ::dup2(fds[1], STDOUT_FILENO);
    ::close(fds[0]);
    ::close(fds[1]);
    body();
    std::fflush(stdout);
    ::_exit(0);
  }
  ::close(fds[1]);
  Run run;
  char buf[4096];
  // The pipe is drained to end of file before wait4; waiting first could leave a child blocked on
  // a full pipe.
  for (ssize_t n; (n = ::read(fds[0], buf, sizeof buf)) > 0;) run.output.append(buf, static_cast<std::size_t>(n));
  ::close(fds[0]);
  int status = 0;
  struct rusage usage {};
  ::wait4(pid, &status, 0, &usage);
  // Time is taken only after the child is reaped, so its exit and teardown count too.
  run.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  run.peak_kb = usage.ru_maxrss;
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) throw std::runtime_error("child failed: " + run.output);
  return run;
}

// Keeps the fastest of three runs; its peak memory and output come along with it.
template <class Body>
Run best_of_3(Body body) {
  Run best;
  for (int i = 0; i < 3; ++i) {
    Run r = run_child(body);
    if (r.seconds < best.seconds) best = r;
  }
  return best;
}

// The variable is set inside the forked child, so the parent's environment is untouched. The first
// output line matches the jq program's first line so the two can be compared.
Run ours(const std::string& path) {
  return best_of_3([&] {
    ::setenv("MRV_TELEMETRY_FILE", path.c_str(), 1);
    auto s = ravlo::telemetry::compute_telemetry_stats(std::nullopt, std::nullopt);
    fmt::print("added={} saved={} calls={} fallbacks={}\navg={}\n", s.added_chars, s.saved_chars,
               s.tool_calls, s.fallbacks, s.avg_latency_ms);
  });
}

// The strings stay alive until execvp replaces the process; if it fails, _Exit leaves with 127
// without flushing the stdio buffers copied from the parent.
[[noreturn]] void exec(std::vector<std::string> argv) {
  std::vector<char*> args;
  for (auto& a : argv) args.push_back(a.data());
  args.push_back(nullptr);
  ::execvp(args[0], args.data());
  std::_Exit(127);
}

// Streams the ledger with -n and inputs, one event at a time. When final equals original, saved
// gains zero. The average divides total latency by the tool-call count.
constexpr const char* kJqProgram =
    "reduce inputs as $e ({added:0,saved:0,calls:0,fallbacks:0,lat:0};"
    " if $e.type == \"tool_call\" then .calls += 1 | .lat += $e.latency_ms |"
    "   (if $e.final_chars > $e.original_chars then .added += ($e.final_chars - $e.original_chars)"
    "    else .saved += ($e.original_chars - $e.final_chars) end)"
    " elif $e.type == \"fallback\" then .fallbacks += 1 else . end)"
    " | \"added=\\(.added) saved=\\(.saved) calls=\\(.calls) fallbacks=\\(.fallbacks)\\navg=\\(.lat / .calls)\"";

// Tries a plain install, then an update followed by an install, and throws only if both fail.
void ensure_jq() {
  if (std::system("command -v jq >/dev/null 2>&1") == 0) return;
  std::puts("jq missing: installing it with apt-get");
  if (std::system("apt-get install -y -qq jq >/dev/null 2>&1") != 0 &&
      std::system("apt-get update -qq >/dev/null 2>&1 && apt-get install -y -qq jq >/dev/null 2>&1") != 0)
    throw std::runtime_error("could not install jq");
}

}  // namespace

int main(int argc, char** argv) {
  // stoull throws on an argument that is not a number.
  std::uint64_t events = argc > 1 ? std::stoull(argv[1]) : 1'000'000;
  ensure_jq();
  std::string dir = (std::filesystem::temp_directory_path() / "ravlo-stats-bench-XXXXXX").string();
  if (::mkdtemp(dir.data()) == nullptr) return 1;
  std::string big = dir + "/big.jsonl", small = dir + "/small.jsonl";
  // Both ledgers start from a freshly seeded Rng, so the small one is exactly the first tenth of
  // the big one (100,000 events by default).
  std::uint64_t big_bytes = generate(big, events), small_bytes = generate(small, events / 10);
  fmt::print("ledger: {} events, {:.1f} MB; small ledger: {} events, {:.1f} MB\n", events,
             static_cast<double>(big_bytes) / 1e6, events / 10, static_cast<double>(small_bytes) / 1e6);

  Run our_big = ours(big), our_small = ours(small);
  Run jq = best_of_3([&] { exec({"jq", "-r", "-n", kJqProgram, big}); });
  Run wc = best_of_3([&] { exec({"wc", "-l", big}); });

  fmt::print("ours : {:8.3f} s\n{}", our_big.seconds, our_big.output);
  fmt::print("jq   : {:8.3f} s\n{}", jq.seconds, jq.output);
  fmt::print("wc -l: {:8.3f} s   {}", wc.seconds, wc.output);
  // jq_ratio above 1 means jq is slower than ours; wc_ratio is how many times longer ours takes
  // than a bare line count.
  double jq_ratio = jq.seconds / our_big.seconds, wc_ratio = our_big.seconds / wc.seconds;
  fmt::print("jq/ours = {:.1f} (target >= 20)   ours/wc = {:.1f} (target <= 10)\n", jq_ratio, wc_ratio);
  fmt::print("our peak RSS: {} KB on {:.1f} MB, {} KB on {:.1f} MB\n", our_big.peak_kb,
             static_cast<double>(big_bytes) / 1e6, our_small.peak_kb, static_cast<double>(small_bytes) / 1e6);

  // Only the first line is compared, so the avg line is left out of the agreement check.
  auto totals = [](const std::string& out) { return out.substr(0, out.find('\n')); };
  bool same = totals(our_big.output) == totals(jq.output);
  // Ten times the data may raise peak RSS by at most 4096 KB; a small run at 8000 KB allows the
  // big one up to 12096 KB.
  bool flat = our_big.peak_kb <= our_small.peak_kb + 4096;  // a few pages of slack
  // The run passes only when both speed targets, the agreement check and the memory check all
  // hold.
  bool ok = jq_ratio >= 20 && wc_ratio <= 10 && same && flat;
  fmt::print("results agree with jq: {}   memory flat: {}   targets: {}\n", same ? "yes" : "NO",
             flat ? "yes" : "NO", ok ? "met" : "NOT MET");
  std::filesystem::remove_all(dir);
  return ok ? 0 : 1;
}
