// `ravlo run` as a user types it, timed as a whole process against the shell doing the same
// work, in the same run and in turn (ravlo, shell, ravlo, shell ...):
//   - three `cat` nodes over 256 MiB of log text, `--input-file`, in a folder whose .pipe_cache
//     holds another live echo file (and some expired ones), new text;
//   - the same in a folder without .pipe_cache;
//   - the same text again right after (every node runs again);
//   - the text on standard input (`cat FILE | ravlo run ...`) in the busy folder;
//   against the staged shell `cat F | cat > A && cat A | cat > B && cat B | cat > /dev/null`
//   (A and B on /dev/shm); and one `cat` node over 1 KiB against `sh -c 'cat F | cat'`.
// Output goes to /dev/null. Each case prints the medians, the median of the pairwise ratios and
// ravlo's peak memory (ru_maxrss from wait4). Exit status 1 when a target is missed.
//   cli_bench [--rounds N] [--case NAME]   (NAME: busy, fresh, echo, stdin, small)
#include <fcntl.h>
#include <fmt/format.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr std::size_t kSize = 256u << 20;
constexpr std::size_t kSmall = 1024;
constexpr double kMemoryFactor = 2.5, kSlackMiB = 32;

[[noreturn]] void die(const std::string& why) {
  fmt::print(stderr, "cli_bench: {}\n", why);
  std::exit(2);
}

// Numbered log lines of a few shapes, `size` bytes ending in a line feed, written to `path` a
// piece at a time: this process stays small, so that what it holds does not count in the peak
// memory of the processes it starts (they share its memory until they run their program).
void write_log(const std::string& path, std::size_t size, std::uint64_t seed) {
  static constexpr const char* kLevels[] = {"INFO ", "DEBUG", "WARN ", "ERROR"};
  static constexpr const char* kParts[] = {"http", "db", "cache", "auth", "worker", "sched"};
  std::FILE* out = std::fopen(path.c_str(), "wb");
  if (!out) die("cannot write " + path);
  std::uint64_t state = seed * 0x9E3779B97F4A7C15ULL + 1;
  auto next = [&] {
    state ^= state << 13;
    state ^= state >> 7;
    state ^= state << 17;
    return state;
  };
  std::string piece;
  for (std::uint64_t i = 0, written = 0; written < size; ++i) {
    std::uint64_t r = next();
    fmt::format_to(std::back_inserter(piece),
                   "2024-05-{:02} {:02}:{:02}:{:02}.{:03} {} [{}-{}] request {} finished in {} ms "
                   "path=/api/v1/items/{} status={}\n",
                   1 + i / 86400000 % 28, i / 3600000 % 24, i / 60000 % 60, i / 1000 % 60, i % 1000,
                   kLevels[r % 4], kParts[(r >> 8) % 6], (r >> 16) % 16, i, (r >> 24) % 900 + 1,
                   (r >> 34) % 100000, (r >> 54) % 5 == 4 ? 500 : 200);
    if (written + piece.size() >= size) {
      piece.resize(size - written);
      piece.back() = '\n';
    }
    if (piece.size() >= (1u << 20) || written + piece.size() == size) {
      std::fwrite(piece.data(), 1, piece.size(), out);
      written += piece.size();
      piece.clear();
    }
  }
  if (std::fclose(out) != 0) die("cannot write " + path);
}

// Whether the two files hold the same bytes, compared a piece at a time.
bool same_files(const std::string& a, const std::string& b) {
  std::ifstream x(a, std::ios::binary), y(b, std::ios::binary);
  std::string p(1u << 20, '\0'), q(1u << 20, '\0');
  for (;;) {
    x.read(p.data(), static_cast<std::streamsize>(p.size()));
    y.read(q.data(), static_cast<std::streamsize>(q.size()));
    if (x.gcount() != y.gcount() || std::memcmp(p.data(), q.data(), x.gcount()) != 0) return false;
    if (x.gcount() == 0) return true;
  }
}

void write_text(const std::string& path, std::string_view text) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(text.data(), static_cast<std::streamsize>(text.size()));
  if (!out) die("cannot write " + path);
}

struct Launch {
  std::vector<std::string> argv;
  std::string cwd = ".";
  int in = -1, out = -1;  // descriptors for the child's standard input and output
};

std::string g_errors;  // where children's standard error goes

// Started without copying this process's page tables (it holds the 256 MiB text), so that the
// start costs what a shell's would.
pid_t start(const Launch& what) {
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  if (what.in >= 0) posix_spawn_file_actions_adddup2(&actions, what.in, 0);
  if (what.out >= 0) posix_spawn_file_actions_adddup2(&actions, what.out, 1);
  posix_spawn_file_actions_addopen(&actions, 2, g_errors.c_str(), O_WRONLY | O_CREAT | O_APPEND,
                                   0644);
  posix_spawn_file_actions_addchdir_np(&actions, what.cwd.c_str());
  std::vector<char*> args;
  for (const auto& arg : what.argv) args.push_back(const_cast<char*>(arg.c_str()));
  args.push_back(nullptr);
  pid_t pid = -1;
  int error = ::posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (error != 0) die(fmt::format("cannot start {}: {}", args[0], std::strerror(error)));
  return pid;
}

struct Run {
  double seconds = 0;
  double peak_mib = 0;  // of the last process launched
};

// Starts the processes (a pipeline when there are two: the first's output is the second's
// input) and waits for all of them.
Run timed(std::vector<Launch> chain, const std::string& output = "/dev/null") {
  int out = ::open(output.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (out < 0) die("cannot open " + output);
  auto begin = Clock::now();
  std::vector<pid_t> pids;
  int ends[2] = {-1, -1};
  if (chain.size() == 2) {
    if (::pipe2(ends, O_CLOEXEC) != 0) die("pipe failed");
    chain[0].out = ends[1];
    chain[1].in = ends[0];
  }
  chain.back().out = out;
  for (const auto& each : chain) pids.push_back(start(each));
  for (int fd : {ends[0], ends[1], out})
    if (fd >= 0) ::close(fd);
  Run run;
  for (pid_t pid : pids) {
    int status = 0;
    rusage usage{};
    if (::wait4(pid, &status, 0, &usage) != pid) die("wait4 failed");
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
      die(fmt::format("{} failed (status {}); see {}", chain[0].argv[0], status, g_errors));
    run.peak_mib = static_cast<double>(usage.ru_maxrss) / 1024.0;
  }
  run.seconds = std::chrono::duration<double>(Clock::now() - begin).count();
  return run;
}

double median(std::vector<double> samples) {
  std::ranges::sort(samples);
  std::size_t n = samples.size();
  return n % 2 ? samples[n / 2] : (samples[n / 2 - 1] + samples[n / 2]) / 2;
}

std::string load_average() {
  std::ifstream in("/proc/loadavg");
  std::string one, five, fifteen;
  in >> one >> five >> fifteen;
  return fmt::format("{} {} {}", one, five, fifteen);
}

std::int64_t mtime_ns(const fs::path& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return -1;
  return st.st_mtim.tv_sec * 1000000000LL + st.st_mtim.tv_nsec;
}

std::map<std::string, std::int64_t> echo_files(const fs::path& folder) {
  std::map<std::string, std::int64_t> files;
  std::error_code ec;
  for (const auto& entry : fs::directory_iterator(folder / ".pipe_cache", ec))
    files[entry.path().filename()] = mtime_ns(entry.path());
  return files;
}

// The folder state users have: their .pipe_cache holds an echo file of another run that is
// still live, and older ones that have expired.
void make_busy(const fs::path& folder) {
  fs::remove_all(folder / ".pipe_cache");
  fs::create_directories(folder / ".pipe_cache");
  auto now = static_cast<long long>(::time(nullptr));
  write_text(folder / ".pipe_cache/echo_0123456789abcdef.tmp", fmt::format("{}", now + 30));
  for (int i = 0; i < 20; ++i)
    write_text(folder / fmt::format(".pipe_cache/echo_{:016x}.tmp", 0xe0000000u + i),
               fmt::format("{}", now - 3600 * (i + 1)));
}

struct Case {
  std::string name, title;
  double target;
  std::function<void()> before;  // untimed, before each of ravlo's runs
  std::function<Run(const std::string& output)> ours;
  std::function<Run(const std::string& output)> shell;
  std::function<void()> after = {};  // untimed check after each of ravlo's runs
  bool big = true;
};

struct Figures {
  double ours, shell, ratio, peak_mib;
};

// Each input comes back unchanged through `cat` nodes.
Figures measure(const Case& c, int rounds, const std::string& check_file,
                const std::string& input) {
  // A first round, not counted, that also checks what ravlo prints.
  c.before();
  c.ours(check_file);
  if (!same_files(check_file, input)) die(fmt::format("{}: ravlo printed something else", c.name));
  fs::remove(check_file);
  c.shell("/dev/null");

  std::vector<double> ours, shell, ratios;
  double peak = 0;
  for (int i = 0; i < rounds; ++i) {
    c.before();
    Run a = c.ours("/dev/null");
    if (c.after) c.after();
    Run b = c.shell("/dev/null");
    ours.push_back(a.seconds);
    shell.push_back(b.seconds);
    ratios.push_back(a.seconds / b.seconds);
    peak = std::max(peak, a.peak_mib);
  }
  return {median(ours), median(shell), median(ratios), peak};
}

}  // namespace

int main(int argc, char** argv) {
  int rounds = 7, small_rounds = 101;
  std::optional<std::string> only;
  for (int i = 1; i < argc; ++i) {
    std::string arg = argv[i];
    if (arg == "--rounds" && i + 1 < argc) {
      rounds = std::max(1, std::atoi(argv[++i]));
      small_rounds = std::max(1, rounds * 15);
    } else if (arg == "--case" && i + 1 < argc) {
      only = argv[++i];
    } else {
      die("usage: cli_bench [--rounds N] [--case busy|fresh|echo|stdin|small]");
    }
  }
  std::string self = fs::read_symlink("/proc/self/exe");
  std::string ravlo = (fs::path(self).parent_path() / "ravlo").string();
  if (::access(ravlo.c_str(), X_OK) != 0) die("no ravlo binary next to this benchmark");

  char work_template[] = "/tmp/ravlo-cli-bench-XXXXXX";
  char shm_template[] = "/dev/shm/ravlo-cli-bench-XXXXXX";
  if (!::mkdtemp(work_template) || !::mkdtemp(shm_template)) die("mkdtemp failed");
  const fs::path work = work_template, shm = shm_template;
  g_errors = work / "stderr.txt";
  ::setenv("PIPE_TELEMETRY_DISABLED", "true", 1);

  const std::string file = work / "input.log";
  write_log(file, kSize, 1);
  const std::string config = work / "pipes.json";
  write_text(config, R"({"pipes": [{"name": "three", "nodes": [{"cmd": "cat"}, {"cmd": "cat"},)"
                     R"( {"cmd": "cat"}]}, {"name": "one", "nodes": [{"cmd": "cat"}]}]})");
  const fs::path busy = work / "busy", fresh = work / "fresh", echo = work / "echo",
                 small = work / "small";
  for (const auto& folder : {busy, fresh, echo, small}) fs::create_directories(folder);

  auto run_file = [&](const fs::path& cwd, const std::string& pipe, const std::string& path) {
    return [=](const std::string& output) {
      return timed({{{ravlo, "run", pipe, "--config", config, "--input-file", path}, cwd}}, output);
    };
  };
  auto staged = [&](const std::string& output) {
    std::string a = shm / "a", b = shm / "b";
    return timed({{{"/bin/sh", "-c",
                    fmt::format("cat '{0}' | cat > '{1}' && cat '{1}' | cat > '{2}' && cat '{2}' | "
                                "cat",
                                file, a, b)}}},
                 output);
  };

  std::map<std::string, std::int64_t> armed;
  std::string small_file = small / "input.log";
  std::uint64_t small_seed = 100;
  std::vector<Case> cases = {
      {"busy", "--input-file, busy .pipe_cache, new text", 1.0, [&] { make_busy(busy); },
       run_file(busy, "three", file), staged},
      {"fresh", "--input-file, no .pipe_cache", 1.0, [&] { fs::remove_all(fresh / ".pipe_cache"); },
       run_file(fresh, "three", file), staged},
      {"echo", "--input-file, the same text again right after (every node runs again)", 1.0,
       [&] {
         fs::remove_all(echo / ".pipe_cache");
         timed({{{ravlo, "run", "three", "--config", config, "--input-file", file}, echo}});
         armed = echo_files(echo);
         if (armed.size() != 3) die("echo: the first run left no three echo files");
       },
       run_file(echo, "three", file), staged,
       [&] {
         auto again = echo_files(echo);
         bool all_again = again.size() == 3 && std::ranges::all_of(armed, [&](const auto& file) {
                            return again.contains(file.first) && again[file.first] != file.second;
                          });
         if (!all_again) die("echo: a node was passed over although it had ended");
       }},
      {"stdin", "standard input (cat F | ravlo run), busy .pipe_cache", 1.2,
       [&] { make_busy(busy); },
       [&](const std::string& output) {
         return timed({{{"cat", file}}, {{ravlo, "run", "three", "--config", config}, busy}},
                      output);
       },
       staged},
      {"small",
       "one cat node over 1 KiB, vs sh -c 'cat F | cat'",
       1.2,
       [&] {
         make_busy(small);
         write_log(small_file, kSmall, small_seed++);
       },
       run_file(small, "one", small_file),
       [&](const std::string& output) {
         return timed({{{"/bin/sh", "-c", fmt::format("cat '{}' | cat", small_file)}}}, output);
       },
       {},
       false},
  };

  long cores = ::sysconf(_SC_NPROCESSORS_ONLN);
  fmt::print(
      "cli_bench: whole processes, {} cores, load {} at the start; medians of {} rounds "
      "({} for 1 KiB)\n",
      cores, load_average(), rounds, small_rounds);
  bool all_met = true;
  const double budget = kMemoryFactor * static_cast<double>(kSize >> 20) + kSlackMiB;
  for (const auto& c : cases) {
    if (only && *only != c.name) continue;
    Figures f =
        measure(c, c.big ? rounds : small_rounds, shm / "check.txt", c.big ? file : small_file);
    bool fast = f.ratio <= c.target;
    bool lean = !c.big || f.peak_mib <= budget;
    all_met = all_met && fast && lean;
    auto unit = [&](double s) {
      return c.big ? fmt::format("{:7.3f} s ", s) : fmt::format("{:7.2f} ms", s * 1000);
    };
    fmt::print("  {}\n", c.title);
    fmt::print("    ravlo {}  shell {}  ratio {:.2f}x (target {:.1f}x) {}\n", unit(f.ours),
               unit(f.shell), f.ratio, c.target, fast ? "ok" : "MISSED");
    if (c.big)
      fmt::print("    peak memory {:.0f} MiB (budget {:.0f} MiB) {}\n", f.peak_mib, budget,
                 lean ? "ok" : "MISSED");
    std::fflush(stdout);
  }
  fmt::print("  load {} at the end\n", load_average());
  fs::remove_all(work);
  fs::remove_all(shm);
  return all_met ? 0 : 1;
}
