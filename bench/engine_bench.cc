// A three-node pipe of `cat` over 256 MiB through `run_pipe`, against /bin/sh doing the same
// in stages through files on /dev/shm (the limit), against three single `cat FILE | cat`
// pipelines (the aim) and against one concurrent four-stage pipeline (for information). Our
// runs happen in a forked child that builds a fresh input for each, so that the peak memory
// (wait4's ru_maxrss) is the engine's own. Last, the engine's own cost for a one-node pipe
// over 1 KiB: the run minus the same child started and fed directly. Exit status 1 when the
// time limit or the memory budget is missed.
#include <fmt/format.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "bench_text.h"
#include "orchestrator/engine.h"
#include "platform/communicate.h"
#include "platform/fd.h"
#include "platform/fs.h"
#include "platform/process.h"
#include "platform/process_guard.h"
#include "platform/sha256.h"

namespace {

namespace fs = std::filesystem;
using ravlo::orchestrator::run_pipe;
using Seconds = std::chrono::duration<double>;

constexpr std::size_t kSize = 256u << 20;
constexpr int kRounds = 3;
constexpr double kStagedLimit = 1.0;
constexpr double kMemoryFactor = 2.5, kSlackMiB = 32;
constexpr std::size_t kSmall = 1024;
constexpr int kSmallRuns = 200;

[[noreturn]] void die(const std::string& why) {
  fmt::print(stderr, "engine_bench: {}\n", why);
  std::exit(2);
}

ravlo::config::Pipe cat_pipe(int nodes) {
  ravlo::config::Pipe pipe;
  pipe.name = "bench";
  for (int i = 0; i < nodes; ++i) {
    ravlo::config::Node node;
    node.cmd = "cat";
    pipe.nodes.push_back(node);
  }
  return pipe;
}

template <class F>
double timed(F body) {
  auto start = std::chrono::steady_clock::now();
  body();
  return Seconds(std::chrono::steady_clock::now() - start).count();
}

struct Measured {
  double seconds = 1e9;  // best of the rounds
  double hashing = 0;    // the echo guard's hashing of the text, once per node
  double peak_mib = 0;
};

// The three-node pipe, best of the rounds, in a fresh process; each round builds a fresh
// input and works in its own folder under `work` (the echo guard keeps its files there).
Measured measure_ours(const std::string& work) {
  int ends[2];
  if (::pipe(ends) != 0) die("pipe failed");
  pid_t pid = ::fork();
  if (pid == 0) {
    ::close(ends[0]);
    auto pipe = cat_pipe(3);
    double best = 1e9, hashing = 0;
    for (int round = 0; round < kRounds; ++round) {
      auto cwd = fmt::format("{}/round{}", work, round);
      fs::create_directories(cwd);
      if (::chdir(cwd.c_str()) != 0) std::_Exit(2);
      std::string input = ravlo::bench::input_text(kSize);
      if (round == 0)
        hashing = 3 * timed([&] { (void)ravlo::platform::sha256_hex({"bench:x:", input}); });
      ravlo::orchestrator::PipeRunResult result;
      best = std::min(best, timed([&] { result = run_pipe(pipe, {}, std::move(input)); }));
      if (result.output.size() != kSize || result.records.size() != 3) std::_Exit(3);
    }
    (void)ravlo::platform::write_all(ends[1], fmt::format("{} {}", best, hashing));
    std::_Exit(0);
  }
  ::close(ends[1]);
  ravlo::platform::Fd report(ends[0]);
  char buffer[64] = {};
  ssize_t n = ::read(report.get(), buffer, sizeof buffer - 1);
  int status = 0;
  rusage usage{};
  ::wait4(pid, &status, 0, &usage);
  Measured m;
  if (n <= 0 || !WIFEXITED(status) || WEXITSTATUS(status) != 0 ||
      std::sscanf(buffer, "%lf %lf", &m.seconds, &m.hashing) != 2)
    die(fmt::format("the measuring process failed (status {})", status));
  m.peak_mib = static_cast<double>(usage.ru_maxrss) / 1024.0;
  return m;
}

double shell(const std::string& script) {
  return timed([&] {
    auto sh = ravlo::platform::spawn({"/bin/sh", "-c", script}, {});
    if (!sh) die(sh.error().message);
    sh->in().reset();
    if (sh->wait() != 0) die("shell pipeline failed: " + script);
  });
}

template <class F>
double best_of(F run) {
  double best = 1e9;
  for (int i = 0; i < kRounds; ++i) best = std::min(best, run());
  return best;
}

double median(std::vector<double> samples) {
  std::ranges::sort(samples);
  return samples[samples.size() / 2];
}

// Microseconds per run, medians of interleaved samples: the one-node pipe, and `cat` started
// and fed directly.
std::pair<double, double> small_runs() {
  auto pipe = cat_pipe(1);
  std::string block = ravlo::bench::text_block().substr(0, kSmall);
  std::vector<double> engine, alone;
  for (int i = 0; i < kSmallRuns; ++i) {
    // A different text every time, or the echo guard would pass the node over.
    std::string input = fmt::format("{:08}", i) + block.substr(8);
    engine.push_back(timed([&] {
      if (run_pipe(pipe, {}, std::move(input)).records.size() != 1) die("small run failed");
    }));
    alone.push_back(timed([&] {
      auto cat = ravlo::platform::spawn({"cat"}, {});
      if (!cat) die(cat.error().message);
      if (ravlo::platform::communicate(*cat, block, std::nullopt).out.size() != kSmall)
        die("cat alone failed");
    }));
  }
  return {median(engine) * 1e6, median(alone) * 1e6};
}

}  // namespace

int main() {
  ravlo::platform::install_process_guards();
  char work_template[] = "/tmp/ravlo-engine-bench-XXXXXX";
  char shm_template[] = "/dev/shm/ravlo-engine-bench-XXXXXX";
  if (!::mkdtemp(work_template) || !::mkdtemp(shm_template)) die("mkdtemp failed");
  const std::string work = work_template, shm = shm_template;

  // Ours first, while this process is still small: a fork shares what the parent holds.
  Measured ours = measure_ours(work);

  std::string file = work + "/input.txt";
  std::string block = ravlo::bench::text_block();
  for (std::size_t done = 0; done < kSize; done += block.size())
    if (!ravlo::platform::write_file(file, block, done > 0)) die("cannot write the input file");
  auto t = [&](int i) { return fmt::format("{}/t{}", shm, i); };
  double staged = best_of([&] {
    return shell(
        fmt::format("cat '{0}' | cat > '{1}' && cat '{1}' | cat > '{2}' && cat '{2}' | cat > '{3}'",
                    file, t(1), t(2), t(3)));
  });
  double single = best_of([&] { return shell(fmt::format("cat '{}' | cat > /dev/null", file)); });
  double concurrent =
      best_of([&] { return shell(fmt::format("cat '{}' | cat | cat | cat > /dev/null", file)); });

  std::string small_cwd = work + "/small";
  fs::create_directories(small_cwd);
  if (::chdir(small_cwd.c_str()) != 0) die("chdir failed");
  auto [engine_us, alone_us] = small_runs();
  fs::remove_all(work);
  fs::remove_all(shm);

  double budget = kMemoryFactor * static_cast<double>(kSize >> 20) + kSlackMiB;
  bool fast = ours.seconds / staged <= kStagedLimit, lean = ours.peak_mib <= budget;
  fmt::print("engine_bench: three `cat` nodes over {} MiB, best of {}\n", kSize >> 20, kRounds);
  fmt::print("  run_pipe               {:.3f} s   (echo-guard hashing {:.3f} s, mostly beside the "
             "nodes)\n",
             ours.seconds, ours.hashing);
  fmt::print("  sh staged via /dev/shm {:.3f} s   ratio {:.2f}x (limit {:.2f}x) {}\n", staged,
             ours.seconds / staged, kStagedLimit, fast ? "ok" : "MISSED");
  fmt::print("  3 x cat FILE | cat     {:.3f} s   ratio {:.2f}x (aim 1.00x)\n", 3 * single,
             ours.seconds / (3 * single));
  fmt::print("  cat | cat | cat | cat  {:.3f} s   ratio {:.2f}x (information)\n", concurrent,
             ours.seconds / concurrent);
  fmt::print("  peak memory            {:.1f} MiB (budget {:.1f} MiB) {}\n", ours.peak_mib, budget,
             lean ? "ok" : "MISSED");
  fmt::print("  one node over 1 KiB    {:.0f} us; cat alone {:.0f} us; engine overhead {:.0f} us\n",
             engine_us, alone_us, engine_us - alone_us);
  return fast && lean ? 0 : 1;
}
