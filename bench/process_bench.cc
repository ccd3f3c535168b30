// Moves 256 MiB through a `cat` child with `communicate` (input and output in memory) and
// compares it with `cat FILE | cat > /dev/null` run by /bin/sh on a page-cached file. Our side
// runs in a forked child so that its peak memory (VmHWM) is its own. Exit status 1 when the
// time ratio or the memory budget is missed.
#include <fmt/format.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

#include "bench_text.h"
#include "platform/communicate.h"
#include "platform/fd.h"
#include "platform/process.h"
#include "platform/process_guard.h"
#include "platform/stream_io.h"

namespace {

using ravlo::platform::Child;
using Seconds = std::chrono::duration<double>;

constexpr std::size_t kSize = 256u << 20;
constexpr int kRounds = 3;
constexpr double kRatioLimit = 1.5;
// Added to two copies of the text, the input and the output, to form the memory budget.
constexpr double kSlackMiB = 16;

Child start(const std::vector<std::string>& argv) {
  auto child = ravlo::platform::spawn(argv, {});
  if (!child) {
    fmt::print(stderr, "process_bench: cannot start {}: {}\n", argv[0], child.error().message);
    std::exit(2);
  }
  return std::move(*child);
}

template <class F>
double best_of(F run) {
  double best = 1e9;
  for (int i = 0; i < kRounds; ++i) {
    auto start = std::chrono::steady_clock::now();
    run();
    best = std::min(best, Seconds(std::chrono::steady_clock::now() - start).count());
  }
  return best;
}

// VmHWM is given in kB; stod skips the leading spaces and stops at " kB". For example, 540672 kB
// gives 528 MiB. Returns -1 when no such line exists.
double vm_hwm_mib() {
  std::ifstream status("/proc/self/status");
  for (std::string line; std::getline(status, line);)
    if (line.rfind("VmHWM:", 0) == 0) return std::stod(line.substr(6)) / 1024.0;
  return -1;
}

// Our side, in a fresh process: gives "seconds peak_mib" on `report`.
[[noreturn]] void measure_ours(int report) {
  // The input is built inside the measuring process, so it counts toward that process's peak.
  std::string input = ravlo::bench::input_text(kSize);
  double seconds = best_of([&] {
    Child cat = start({"cat"});
    auto result = ravlo::platform::communicate(cat, input, std::nullopt);
    if (result.timed_out || result.status != 0 || result.out != input) {
      fmt::print(stderr, "process_bench: cat did not give the input back\n");
      std::_Exit(2);
    }
  });
  std::string line = fmt::format("{} {}\n", seconds, vm_hwm_mib());
  (void)ravlo::platform::write_all(report, line);
  // _Exit skips atexit handlers and the flushing of stdio buffers inherited from the parent.
  std::_Exit(0);
}

}  // namespace

int main() {
  ravlo::platform::install_process_guards();
  int ends[2];
  if (::pipe(ends) != 0) return 2;
  // Forks while the parent still holds little memory. The child measures concurrently with the
  // parent's file writing and shell rounds.
  pid_t measurer = ::fork();
  if (measurer == 0) {
    ::close(ends[0]);
    measure_ours(ends[1]);
  }
  ::close(ends[1]);
  ravlo::platform::Fd report(ends[0]);

  char path[] = "/tmp/ravlo-bench-XXXXXX";
  ravlo::platform::Fd file(::mkstemp(path));
  std::string block = ravlo::bench::text_block();
  // Each block is exactly 1 MiB, so 256 writes give a file of exactly kSize bytes.
  for (std::size_t done = 0; done < kSize; done += block.size())
    (void)ravlo::platform::write_all(file.get(), block);
  // Closes the file before the shell reads it.
  file.reset();
  double shell = best_of([&] {
    Child sh = start({"/bin/sh", "-c", fmt::format("cat '{}' | cat > /dev/null", path)});
    (void)sh.wait();
  });
  ::unlink(path);

  char buffer[128] = {};
  // A single read that blocks until the child writes its line or exits.
  ssize_t n = ::read(report.get(), buffer, sizeof buffer - 1);
  int status = 0;
  ::waitpid(measurer, &status, 0);
  double ours = 0, peak = 0;
  if (n <= 0 || std::sscanf(buffer, "%lf %lf", &ours, &peak) != 2) {
    fmt::print(stderr, "process_bench: the measuring process failed\n");
    return 2;
  }

  double ratio = ours / shell;
  // 2 × 256 + 16 = 528 MiB.
  double budget = 2.0 * kSize / (1 << 20) + kSlackMiB;
  bool fast = ratio <= kRatioLimit, lean = peak <= budget;
  fmt::print("process_bench: {} MiB through cat, best of {}\n", kSize >> 20, kRounds);
  fmt::print("  communicate   {:.3f} s\n", ours);
  fmt::print("  sh pipeline   {:.3f} s\n", shell);
  fmt::print("  ratio         {:.2f}x (limit {:.2f}x) {}\n", ratio, kRatioLimit,
             fast ? "ok" : "MISSED");
  fmt::print("  peak memory   {:.1f} MiB (budget {:.1f} MiB) {}\n", peak, budget,
             lean ? "ok" : "MISSED");
  return fast && lean ? 0 : 1;
}
