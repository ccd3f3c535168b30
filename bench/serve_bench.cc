// Whole-process costs of the MCP server.
// (a) 10,000 pipelined tools/list requests (after the handshake) through one `ravlo serve`,
//     against the same through a server built on the official TypeScript SDK (the test
//     fixture; skipped when node or the installed SDK is missing). Target: ravlo at most 0.1x.
// (b) 1,000 pipe_run calls of a one-node cat pipe over 1 KiB through one `ravlo serve`, against
//     1,000 `ravlo run` processes of the same pipe. Reported, no target.
// Each figure is the median of a few interleaved rounds; every run starts its process anew.
#include <fcntl.h>
#include <fmt/format.h>
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/fs.h"
#include "platform/process.h"
#include "platform/process_guard.h"

namespace {

namespace fs = std::filesystem;
using Seconds = std::chrono::duration<double>;

constexpr int kListings = 10000;
constexpr int kCalls = 1000;
constexpr int kRounds = 3;
constexpr double kListingTarget = 0.1;

const std::string kHandshake =
    R"({"jsonrpc":"2.0","id":0,"method":"initialize","params":{"protocolVersion":"2024-11-05",)"
    R"("capabilities":{},"clientInfo":{"name":"serve_bench","version":"1"}}})"
    "\n"
    R"({"jsonrpc":"2.0","method":"notifications/initialized"})"
    "\n";

// 1 KiB that no run has had before, so that the echo guard never passes the node over.
std::string input_text() {
  static int runs = 0;
  std::string text = fmt::format("run {}\n", ++runs);
  while (text.size() < 1024) text += "the quick brown fox jumps over the lazy dog\n";
  text.resize(1023);
  return text + "\n";
}

[[noreturn]] void fail(const std::string& what) {
  fmt::print(stderr, "serve_bench: {}\n", what);
  std::exit(2);
}

// Runs `argv` over `input`, reading its output as it comes without keeping it (so that the
// figure is the child's pace, not our storage's); its output must hold `lines` lines.
void run_once(const std::vector<std::string>& argv, std::string_view input, std::size_t lines) {
  auto child = ravlo::platform::spawn(argv, {});
  if (!child) fail("cannot start " + argv[0] + ": " + child.error().message);
  ::fcntl(child->in().get(), F_SETFL, O_NONBLOCK);
  std::vector<char> chunk(1 << 20);
  std::size_t seen = 0;
  std::string err;
  while (child->out() || child->err()) {
    std::array<pollfd, 3> fds{{{child->out().get(), POLLIN, 0},
                               {child->err().get(), POLLIN, 0},
                               {child->in().get(), POLLOUT, 0}}};
    if (::poll(fds.data(), fds.size(), -1) < 0) continue;
    for (int i = 0; i < 2; ++i) {
      if (!(fds[i].revents & (POLLIN | POLLHUP | POLLERR))) continue;
      ravlo::platform::Fd& fd = i == 0 ? child->out() : child->err();
      ssize_t got = ::read(fd.get(), chunk.data(), chunk.size());
      if (got <= 0) {
        fd.reset();
      } else if (i == 0) {
        seen += static_cast<std::size_t>(std::count(chunk.data(), chunk.data() + got, '\n'));
      } else if (err.size() < 300) {
        err.append(chunk.data(), static_cast<std::size_t>(got));
      }
    }
    if (fds[2].revents & (POLLOUT | POLLERR | POLLHUP)) {
      ssize_t put = ::write(child->in().get(), input.data(), input.size());
      if (put > 0) input.remove_prefix(static_cast<std::size_t>(put));
      if (put < 0 || input.empty()) child->in().reset();
    }
    if (input.empty()) child->in().reset();
  }
  auto status = child->wait();
  if (!status || *status != 0 || seen != lines)
    fail(fmt::format("{} answered {} lines, not {}: {}", argv[0], seen, lines, err));
}

double seconds_of(auto&& body) {
  auto start = std::chrono::steady_clock::now();
  body();
  return Seconds(std::chrono::steady_clock::now() - start).count();
}

double median(std::vector<double> values) {
  std::ranges::sort(values);
  return values[values.size() / 2];
}

std::string listing_requests() {
  std::string lines = kHandshake;
  for (int id = 1; id <= kListings; ++id)
    lines += fmt::format(R"({{"jsonrpc":"2.0","id":{},"method":"tools/list"}})"
                         "\n",
                         id);
  return lines;
}

std::string call_requests() {
  std::string lines = kHandshake;
  for (int id = 1; id <= kCalls; ++id) {
    std::string text = input_text();
    std::string escaped;
    for (char c : text) escaped += c == '\n' ? std::string("\\n") : std::string(1, c);
    lines += fmt::format(
        R"({{"jsonrpc":"2.0","id":{},"method":"tools/call","params":{{"name":"pipe_run",)"
        R"("arguments":{{"pipe_name":"cat","input_text":"{}"}}}}}})"
        "\n",
        id, escaped);
  }
  return lines;
}

}  // namespace

int main() {
  ravlo::platform::install_process_guards();
  fs::path self = ravlo::platform::executable_path().value_or("");
  const std::string ravlo = (self.parent_path() / "ravlo").string();
  const fs::path fixture = self.parent_path().parent_path().parent_path() / "tests/e2e/fixtures/sdk_server";
  char dir_template[] = "/tmp/ravlo-serve-bench-XXXXXX";
  if (!::mkdtemp(dir_template)) return 2;
  const fs::path dir = dir_template;
  fs::create_directories(dir / ".git");
  fs::current_path(dir);
  (void)ravlo::platform::write_file(
      "pipes.json", R"({"pipes": [{"name": "cat", "nodes": [{"cmd": "cat"}]}]})", false);
  ::setenv("MRV_TELEMETRY_FILE", (dir / "ledger.jsonl").c_str(), 1);
  ::setenv("HOME", dir.c_str(), 1);

  // (a) listings.
  const std::string listings = listing_requests();
  const bool have_sdk = fs::exists(fixture / "node_modules/@modelcontextprotocol/sdk") &&
                        ravlo::platform::spawn({"node", "--version"}, {}).has_value();
  std::vector<double> ours, theirs;
  for (int round = 0; round < kRounds; ++round) {
    ours.push_back(seconds_of([&] { run_once({ravlo, "serve"}, listings, kListings + 1); }));
    if (have_sdk)
      theirs.push_back(seconds_of([&] {
        run_once({"node", (fixture / "server.mjs").string()}, listings, kListings + 1);
      }));
  }
  bool ok = true;
  fmt::print("serve_bench: {} pipelined tools/list requests, one process, median of {}\n",
             kListings, kRounds);
  fmt::print("  ravlo serve     {:.1f} ms\n", median(ours) * 1000);
  if (have_sdk) {
    double ratio = median(ours) / median(theirs);
    ok = ratio <= kListingTarget;
    fmt::print("  SDK server      {:.1f} ms\n", median(theirs) * 1000);
    fmt::print("  ratio           {:.3f}x (target {:.1f}x) {}\n", ratio, kListingTarget,
               ok ? "ok" : "MISSED");
  } else {
    fmt::print("  SDK server      skipped (no node or no installed SDK in {})\n", fixture.string());
  }

  // (b) pipe runs.
  std::vector<double> served, processes;
  for (int round = 0; round < kRounds; ++round) {
    const std::string calls = call_requests();
    served.push_back(seconds_of([&] { run_once({ravlo, "serve"}, calls, kCalls + 1); }));
    processes.push_back(seconds_of([&] {
      for (int run = 1; run <= kCalls; ++run) {
        const std::string input = input_text();
        run_once({ravlo, "run", "cat", "--config", "pipes.json"}, input,
                 static_cast<std::size_t>(std::ranges::count(input, '\n')));
      }
    }));
  }
  fmt::print("serve_bench: {} runs of a one-node cat pipe over 1 KiB, median of {}\n", kCalls,
             kRounds);
  fmt::print("  ravlo serve     {:.1f} ms ({:.3f} ms a call)\n", median(served) * 1000,
             median(served) * 1000 / kCalls);
  fmt::print("  ravlo run       {:.1f} ms ({:.3f} ms a process)\n", median(processes) * 1000,
             median(processes) * 1000 / kCalls);
  fmt::print("  ratio           {:.3f}x\n", median(served) / median(processes));

  fs::current_path("/");
  fs::remove_all(dir);
  return ok ? 0 : 1;
}
