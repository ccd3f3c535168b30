#include "onboarding/python_run.h"

#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <optional>

#include "onboarding/private_tree.h"
#include "platform/child_env.h"
#include "platform/communicate.h"
#include "platform/fs.h"
#include "platform/path.h"
#include "platform/process.h"
#include "platform/stream_io.h"
#include "util/shown_text.h"
#include "util/utf8.h"

namespace ravlo::onboarding {
namespace {

// "-c" puts "" (the working folder, whatever it is) first on sys.path: a json.py or a morvane/
// of the user's project would be imported in place of ours. The script drops it before it
// imports anything. What the user put on PYTHONPATH is absolute by then, "." too, and stays.
constexpr std::string_view kWithoutWorkingFolder =
    "import sys; sys.path[:] = [p for p in sys.path if p]; ";
// The same, then the package that came with this binary loaded from its own folder, so that
// nothing beside it (a json.py, a virtual environment) is ever importable. The folder is the
// argument after the script, taken off the argument list again, so that the script's own
// values still begin at sys.argv[1].
constexpr std::string_view kWithOwnPackage =
    "import sys; sys.path[:] = [p for p in sys.path if p]; import importlib.util as _u; "
    "_d = sys.argv.pop(1); _s = _u.spec_from_file_location('morvane', _d + '/__init__.py', "
    "submodule_search_locations=[_d]); sys.modules['morvane'] = _m = _u.module_from_spec(_s); "
    "_s.loader.exec_module(_m); del _u, _d, _s, _m; ";

// Once per process (a `serve` runs many one-liners): the user sees why the interpreter's
// package, or none, is used although the checkout holds one.
void say_refused(const std::string& package, const TreeRefusal& refusal) {
  static std::atomic<bool> said{false};
  if (said.exchange(true)) return;
  (void)platform::write_all(
      STDERR_FILENO, "ravlo: using the interpreter's morvane, not the one in " +
                         util::shown_text(package) + ": " + util::shown_text(refusal.entry) + " " +
                         refusal.reason + "\n");
}

// python/morvane of the checkout whose build is the running binary (build/ravlo or
// build/<kind>/ravlo), when nobody but the binary's owner (or root) could have put anything in
// it or in its place: every module in it and every cached one beneath counts, and a folder
// that anyone may write to, /tmp say, could hold somebody else's. Nothing for an installed
// binary: it imports the package the interpreter finds.
std::optional<std::string> own_package() {
  std::optional<std::string> exe = platform::executable_path();
  struct stat binary {};
  if (!exe || ::stat(exe->c_str(), &binary) != 0) return std::nullopt;
  std::optional<std::string> build = platform::parent(*exe);
  if (build && platform::file_name(*build) != "build") build = platform::parent(*build);
  if (!build || platform::file_name(*build) != "build") return std::nullopt;
  std::string package = platform::join(platform::parent(*build).value_or(""), "python/morvane");
  // The walk refuses a link anywhere on the way, so the first look may follow one.
  if (!platform::is_regular_file(platform::join(package, "__init__.py"))) return std::nullopt;
  if (auto checked = check_private_tree(package, binary.st_uid); !checked) {
    say_refused(package, checked.error());
    return std::nullopt;
  }
  return package;
}

}  // namespace

Result<PythonRun> run_python_script(std::string_view script,
                                    const std::vector<std::string>& values) {
  auto own = own_package();
  std::vector<std::string> argv{
      platform::resolve_python(), "-c",
      std::string(own ? kWithOwnPackage : kWithoutWorkingFolder) + std::string(script)};
  if (own) argv.push_back(std::move(*own));
  argv.insert(argv.end(), values.begin(), values.end());
  auto child = platform::spawn(argv, platform::EnvMap{});
  if (!child) return fail(child.error().message);
  // Never our own standard input: in `serve` that is the protocol stream.
  platform::CommandOutput output = platform::communicate(*child, {}, std::nullopt);
  if (!output.status) return fail(output.status.error());
  return PythonRun{*output.status, util::decode_lossy(output.out), util::decode_lossy(output.err)};
}

}  // namespace ravlo::onboarding
