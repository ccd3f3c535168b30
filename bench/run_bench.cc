// Start-to-finish cost of `ravlo run` with a one-node `cat` pipe over 1 KiB, against
// `sh -c 'cat FILE | cat'`. Both are dominated by process start-up, so the ratio says what
// ravlo's own start-up (loading, linking, configuration, ledger) costs on top of two cats.
// Runs in a temporary folder with its own ledger; every input differs in its first line so
// that the echo guard never passes the node over.
#include <fmt/format.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/communicate.h"
#include "platform/fs.h"
#include "platform/process.h"
#include "platform/process_guard.h"

namespace {

using ravlo::platform::Child;
using Seconds = std::chrono::duration<double>;

constexpr int kRuns = 200;
constexpr double kRatioLimit = 2.5;

std::string input_text(int run) {
  std::string text = fmt::format("run {}\n", run);
  while (text.size() < 1024) text += "the quick brown fox jumps over the lazy dog\n";
  text.resize(1023);
  return text + "\n";
}

ravlo::platform::CommandOutput run_once(const std::vector<std::string>& argv,
                                        const std::string& input) {
  auto child = ravlo::platform::spawn(argv, {});
  if (!child) {
    fmt::print(stderr, "run_bench: cannot start {}: {}\n", argv[0], child.error().message);
    std::exit(2);
  }
  return ravlo::platform::communicate(*child, input, std::nullopt);
}

// The median wall time of one run, in milliseconds.
template <class F>
double median_ms(F run) {
  std::vector<double> times;
  for (int i = 0; i < kRuns; ++i) {
    auto start = std::chrono::steady_clock::now();
    run(i);
    times.push_back(Seconds(std::chrono::steady_clock::now() - start).count() * 1000.0);
  }
  std::ranges::sort(times);
  return times[times.size() / 2];
}

}  // namespace

int main() {
  ravlo::platform::install_process_guards();
  std::string self = ravlo::platform::executable_path().value_or("");
  std::string ravlo = (std::filesystem::path(self).parent_path() / "ravlo").string();
  char dir_template[] = "/tmp/ravlo-run-bench-XXXXXX";
  if (!::mkdtemp(dir_template)) return 2;
  std::filesystem::path dir = dir_template;
  std::filesystem::current_path(dir);
  (void)ravlo::platform::write_file(
      "pipes.json", R"({"pipes": [{"name": "cat", "nodes": [{"cmd": "cat"}]}]})", false);
  (void)ravlo::platform::write_file("input.txt", input_text(0), false);
  ::setenv("MRV_TELEMETRY_FILE", (dir / "ledger.jsonl").c_str(), 1);

  double ours = median_ms([&](int run) {
    std::string input = input_text(run);
    auto result = run_once({ravlo, "run", "cat", "--config", "pipes.json"}, input);
    if (result.status != 0 || result.out != input) {
      fmt::print(stderr, "run_bench: ravlo run did not give the input back: {}\n", result.err);
      std::exit(2);
    }
  });
  double shell = median_ms([&](int) {
    (void)run_once({"/bin/sh", "-c", "cat input.txt | cat"}, "");
  });
  std::filesystem::current_path("/");
  std::filesystem::remove_all(dir);

  double ratio = ours / shell;
  bool ok = ratio <= kRatioLimit;
  fmt::print("run_bench: 1 KiB through a one-node cat pipe, median of {} runs\n", kRuns);
  fmt::print("  ravlo run       {:.2f} ms\n", ours);
  fmt::print("  sh cat | cat    {:.2f} ms\n", shell);
  fmt::print("  ratio           {:.2f}x (limit {:.2f}x) {}\n", ratio, kRatioLimit,
             ok ? "ok" : "MISSED");
  return ok ? 0 : 1;
}
