// `ravlo verify` and `ravlo aliases` end to end: through the binary with the repository's
// Python package (and a stand-in for the failures), a temporary HOME and system PATH.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <optional>

#include <nlohmann/json.hpp>

#include "support/accounts.h"
#include "support/open_watch.h"
#include "support/python_package.h"
#include "support/run_binary.h"

namespace ravlo::test {
namespace {

const std::string kHead = "## Morvane Installation Report\n\n";
const std::string kPass = "\n**Overall: ✔️ All systems operational.**\n";
const std::string kFail = "\n**Overall: ❌ Action required ➔ see items above.**\n";
const std::string kRestart = "\nRestart your shell (or source the profile) to activate `ravlo`.\n";

// The built binary, which imports the repository's package beside it.
RunResult ravlo_with(const TempDir& dir, std::vector<std::string> args, const Environment& extra) {
  return run_ravlo(dir, std::move(args), std::nullopt, extra);
}

// `program` with the stand-in package, wherever it is found, in the mode given.
RunResult run_with(const TempDir& dir, const std::string& program, std::vector<std::string> args,
                   const std::string& mode, const Environment& extra = {}) {
  Invocation call = ravlo_invocation(dir, std::move(args));
  call.program = program;
  call.env["FAKE_MORVANE"] = mode;
  for (const auto& [name, value] : extra) call.env[name] = value;
  return run_binary(call);
}

// The binary beside the stand-in package.
RunResult fake(const TempDir& dir, std::vector<std::string> args, const std::string& mode,
               const Environment& extra = {}) {
  return run_with(dir, checkout(dir, kFakeMorvane), std::move(args), mode, extra);
}

void make_program(const TempDir& dir, const std::string& relpath, const std::string& script) {
  ::chmod(dir.write(relpath, "#!/bin/sh\n" + script + "\n").c_str(), 0755);
}

TEST(VerifyCommand, ReportsTheInstallation) {
  TempDir dir;
  dir.write("pipes.json", R"({"pipes": [{"name": "p", "nodes": [{"cmd": "sed"}, {"cmd": "no-such-tool"}]}]})");
  RunResult r = ravlo_with(dir, {"verify"}, {});
  EXPECT_EQ(r.status, 1) << r.err;  // the report asks for action
  EXPECT_EQ(r.err, "");
  EXPECT_TRUE(r.out.starts_with(kHead + "✔️ **morvane**: version 0.5.10 at " + kMorvanePackage +
                                 "/morvane (Python 3."))
      << r.out;
  EXPECT_TRUE(r.out.ends_with(
      "✔️ **pipes.json** (`pipes.json`): valid JSON, 1 pipe\n"
      "❌ **quillon-cli**: not found on PATH; install the quillon package (for instance with "
      "`pipx install quillon`) and make sure the folder of its quillon-cli is on PATH\n"
      "\n### Pipe Node Resolution\n"
      "✔️ `sed` ➔ `/usr/bin/sed`\n"
      "❌ `no-such-tool` ➔ `not found in PATH`\n"
      "\n**Overall: ❌ Action required ➔ see items above.**\n"))
      << r.out;

  // With every command present the verdict passes; the package and binary versions agree.
  make_program(dir, "bin/quillon-cli", "echo 'quillon-cli 2.0.1'");
  make_program(dir, "bin/no-such-tool", "exit 0");
  r = ravlo_with(dir, {"verify", "--config", dir.path("pipes.json")},
                 {{"PATH", dir.path("bin") + ":/usr/local/bin:/usr/bin:/bin"}});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_TRUE(r.out.ends_with("✔️ **pipes.json** (`" + dir.path("pipes.json") +
                              "`): valid JSON, 1 pipe\n"
                              "✔️ **quillon-cli**: quillon-cli 2.0.1 ➔ `" + dir.path("bin/quillon-cli") +
                              "`\n\n### Pipe Node Resolution\n"
                              "✔️ `sed` ➔ `/usr/bin/sed`\n"
                              "✔️ `no-such-tool` ➔ `" + dir.path("bin/no-such-tool") + "`\n"
                              "\n**Overall: ✔️ All systems operational.**\n"))
      << r.out;
}

TEST(VerifyCommand, MissingAndBrokenConfiguration) {
  TempDir dir;
  RunResult r = ravlo_with(dir, {"verify"}, {});
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.out.find("❌ **pipes.json** (`pipes.json`): not found"), std::string::npos) << r.out;
  dir.write("broken.toml", "pipes = [");
  r = ravlo_with(dir, {"verify", "--config", "broken.toml"}, {});
  EXPECT_NE(r.out.find("❌ **pipes.json** (`broken.toml`): TOML parse error: "), std::string::npos)
      << r.out;
  // A document of the wrong shapes still gives a report.
  dir.write("shapes.json", R"({"pipes": [{"name": "p", "nodes": [{"type": "mcp", "server": ["x"]}]}],
                              "servers": {"x": []}})");
  r = ravlo_with(dir, {"verify", "--config", "shapes.json"}, {});
  EXPECT_EQ(r.status, 1) << r.err;  // quillon-cli is not there
  EXPECT_NE(r.out.find("✔️ **pipes.json** (`shapes.json`): valid JSON, 1 pipe\n"), std::string::npos)
      << r.out;
}

TEST(VerifyCommand, PathReachesBothFunctionsUnchanged) {
  TempDir dir;
  for (const std::string path : {"it's \"odd\" \\ with\nbreak \\", "$(touch x); `y`"}) {
    RunResult r = fake(dir, {"verify", "--config", path}, "echo");
    EXPECT_EQ(r.status, 0);
    const std::string quoted = nlohmann::json(path).dump();
    EXPECT_EQ(r.out, kHead + "✔️ **morvane**: [" + quoted + ", " + quoted + ", \"named\"]\n" +
                         "\n**Overall: ✔️ All systems operational.**\n");
  }
  EXPECT_FALSE(std::filesystem::exists(dir.path("x")));
}

TEST(VerifyCommand, RendersTheReportAsGiven) {
  TempDir dir;
  struct Case {
    std::string report, shown;  // shown: between the heading and the verdict's empty line
  } cases[] = {
      {R"({"update_warning": "ravlo 0.1 runs with morvane 0.2", "overall": true})",
       "\nravlo 0.1 runs with morvane 0.2\n" + kPass},
      {R"({"update_warning": "", "overall": true})", kPass},
      {R"({"nodes": [{"cmd": "jq"}, {"ok": true, "cmd": "sed", "resolved": "/bin/sed"},
                     {"ok": 1, "cmd": 3, "resolved": null}]})",
       "\n### Pipe Node Resolution\n❌ `jq` ➔ `not found in PATH`\n✔️ `sed` ➔ `/bin/sed`\n"
       "❌ `` ➔ `not found in PATH`\n" + kFail},
      {R"({"nodes": []})", kFail},
      {R"({"morvane": 5, "pipes_config": "x", "quillon": [], "nodes": {}})",
       "❌ **morvane**: \n❌ **pipes.json** (``): \n❌ **quillon-cli**: \n" + kFail},
      {R"({"morvane": {"ok": "true", "detail": "0.5"}, "overall": "true",
           "quillon": {"ok": "true", "version": "2", "path": "/q", "detail": "d"}})",
       "❌ **morvane**: 0.5\n❌ **quillon-cli**: d\n" + kFail},
      {R"({"morvane": {"ok": true, "detail": "d"}, "quillon": {"ok": true},
           "pipes_config": {"ok": false, "path": "p.json", "detail": "not found"}})",
       "✔️ **morvane**: d\n❌ **pipes.json** (`p.json`): not found\n✔️ **quillon-cli**:  ➔ ``\n" +
           kFail},
      {"null", kFail},
      {R"("all good")", kFail},
  };
  for (const Case& c : cases) {
    RunResult r = fake(dir, {"verify"}, "report", {{"FAKE_REPORT", c.report}});
    EXPECT_EQ(r.status, c.shown.ends_with(kPass) ? 0 : 1) << r.err;  // action required: 1
    EXPECT_EQ(r.out, kHead + c.shown) << c.report;
  }
}

// Whatever the interpreter's path holds (here the stand-in, which echoes), a binary in a
// checkout's build folder imports the checkout's package, unless someone other than the
// binary's owner could have put code there, which one line on standard error names; any other
// binary, the interpreter's, and says nothing.
TEST(PythonCommands, TheBinaryImportsThePackageOfItsCheckout) {
  namespace fs = std::filesystem;
  TempDir dir;
  const Environment path{{"PYTHONPATH", kFakeMorvane}};
  const std::string echoed = kHead + "✔️ **morvane**: [\"pipes.json\", \"pipes.json\"]\n" + kPass;
  const bool root = ::geteuid() == 0;
  const std::optional<gid_t> own_group = private_group(::geteuid());
  const std::string nogroup = group_called(65534);
  const auto give_away = [](const std::string& path) {
    ASSERT_EQ(::lchown(path.c_str(), 65534, 65534), 0) << path;
  };
  const auto mode = [](const std::string& path, mode_t bits) {
    ASSERT_EQ(::chmod(path.c_str(), bits), 0) << path;
  };
  // Group-writable in `group`, as umask 002 leaves what it makes.
  const auto shared = [&](const std::string& path, gid_t group) {
    ASSERT_EQ(::lchown(path.c_str(), -1, group), 0) << path;
    mode(path, fs::is_directory(path) ? 0775 : 0664);
  };
  // Root only: a user whose group of their name is another user's primary group (listed as no
  // member), one whose group is theirs alone, and one whose group has a second entry of its
  // number listing that other user; each with a checkout of their own.
  std::optional<Account> shared_group, primary_member, alone, twice;
  std::optional<GroupEntry> second_entry;  // goes before the accounts
  if (root) {
    shared_group.emplace();
    if (shared_group->made()) primary_member.emplace(shared_group->gid());
    alone.emplace();
    twice.emplace();
    if (alone->made() && twice->made()) second_entry.emplace(twice->gid(), alone->name());
  }
  const auto made = [](const auto& made_here) { return made_here && made_here->made(); };
  const auto owned_by = [&](const std::string& top, const Account& account) {
    const std::string binary = top + "/build/ravlo";
    fs::remove(binary);  // a link to the build's own binary, which stays root's
    fs::copy_file(RAVLO_BINARY, binary);
    for (const auto& entry : fs::recursive_directory_iterator(top)) {
      ASSERT_EQ(::lchown(entry.path().c_str(), account.uid(), account.gid()), 0) << entry.path();
      if (entry.path() != binary) shared(entry.path(), account.gid());
    }
    ASSERT_EQ(::lchown(top.c_str(), account.uid(), account.gid()), 0);
    shared(top, account.gid());
  };
  struct Case {
    std::string binary, python;
    bool own;  // the checkout's package, not the interpreter's
    std::function<void(const std::string& top)> change = {};  // top: the checkout's folder
    std::string entry = {}, reason = {};  // the refusal: its entry below top ("": top) and why
    bool runs = true;  // false: this account cannot make the change
  } cases[] = {
      {"a/build/release/ravlo", "a/python", true},
      {"b/build/ravlo", "b/python", true},
      {"c/bin/ravlo", "", false},
      {"d/deeper/build/x/ravlo", "d/python", false},
      {"e/bin/ravlo", "e/python", false},  // a python/ beside, but no build folder
      // Somebody else's package folder, or a file in it.
      {"f/build/ravlo", "f/python", false,
       [&](const std::string& top) { give_away(top + "/python/morvane"); }, "python/morvane",
       "is owned by uid 65534", root},
      {"g/build/ravlo", "g/python", false,
       [&](const std::string& top) { give_away(top + "/python/morvane/onboarding.py"); },
       "python/morvane/onboarding.py", "is owned by uid 65534", root},
      // Something in it or above it that others may write to.
      {"h/build/ravlo", "h/python", false,
       [&](const std::string& top) { mode(top + "/python/morvane/onboarding.py", 0666); },
       "python/morvane/onboarding.py", "is writable by others"},
      {"i/build/ravlo", "i/python", false,
       [&](const std::string& top) { mode(top + "/python", 0757); }, "python",
       "is writable by others"},
      {"t/build/ravlo", "t/python", false,
       [&](const std::string& top) { shared(top + "/python/morvane/onboarding.py", 65534); },
       "python/morvane/onboarding.py", "is writable by group " + nogroup, root},
      {"u/build/ravlo", "u/python", false,
       [&](const std::string& top) { shared(top + "/python", 65534); }, "python",
       "is writable by group " + nogroup, root},
      // The owner's private group is the owner: the whole checkout as umask 002 leaves it, with
      // the bytecode a run of the interpreter writes.
      {"r/build/ravlo", "r/python", true,
       [&](const std::string& top) {
         fs::create_directory(top + "/python/morvane/__pycache__");
         write_text(top + "/python/morvane/__pycache__/_errors.cpython-3.pyc", "");
         for (const auto& entry : fs::recursive_directory_iterator(top + "/python"))
           shared(entry.path(), *own_group);
         shared(top + "/python", *own_group);
         shared(top, *own_group);
       },
       "", "", own_group.has_value()},
      // Another user's private group only while nobody else has it: as primary group, or listed
      // in another entry of its number.
      {"v/build/ravlo", "v/python", false,
       [&](const std::string& top) { owned_by(top, *shared_group); }, "",
       "is writable by group " + (made(shared_group) ? shared_group->name() : ""),
       made(primary_member)},
      {"w/build/ravlo", "w/python", true, [&](const std::string& top) { owned_by(top, *alone); },
       "", "", made(alone)},
      {"x/build/ravlo", "x/python", false, [&](const std::string& top) { owned_by(top, *twice); },
       "", "is writable by group " + (made(twice) ? twice->name() : ""), made(second_entry)},
      // A link on the way, at the package or inside it.
      {"j/build/ravlo", "j/real", false,
       [](const std::string& top) { fs::create_directory_symlink("real", top + "/python"); },
       "python", "is a symbolic link"},
      {"k/build/ravlo", "k/real", false,
       [&](const std::string& top) {
         fs::create_directory(top + "/python");
         mode(top + "/python", 0755);
         fs::create_directory_symlink("../real/morvane", top + "/python/morvane");
       },
       "python/morvane", "is a symbolic link"},
      {"l/build/ravlo", "l/python", false,
       [](const std::string& top) {
         fs::rename(top + "/python/morvane/__init__.py", top + "/python/init.py");
         fs::create_symlink("../init.py", top + "/python/morvane/__init__.py");
       },
       "python/morvane/__init__.py", "is a symbolic link"},
      {"m/build/ravlo", "m/python", false,
       [&](const std::string& top) {
         fs::create_directory(top + "/python/morvane/__pycache__");
         mode(top + "/python/morvane/__pycache__", 0755);
         fs::create_symlink(top + "/python/morvane/_errors.py",
                            top + "/python/morvane/__pycache__/_errors.cpython-3.pyc");
       },
       "python/morvane/__pycache__/_errors.cpython-3.pyc", "is a symbolic link"},
      // Beside the package, python/ is never on the import path: a module planted there is not
      // imported, and a virtual environment or the package's tests do not count.
      {"n/build/ravlo", "n/python", true,
       [&](const std::string& top) {
         write_text(top + "/python/json.py", "raise SystemExit('planted json.py imported')\n");
         mode(top + "/python/json.py", 0644);
         if (root) give_away(top + "/python/json.py");
       }},
      {"s/build/ravlo", "s/python", true,
       [&](const std::string& top) {
         fs::create_directories(top + "/python/.venv/bin");
         fs::create_symlink("/usr/bin/python3", top + "/python/.venv/bin/python");
         fs::create_directory_symlink("lib", top + "/python/.venv/lib64");
         fs::create_directory(top + "/python/tests");
         write_text(top + "/python/tests/test_it.py", "");
         mode(top + "/python/tests/test_it.py", 0666);
         fs::create_directory_symlink("/tmp", top + "/python/tests/__pycache__");
       }},
      // The checkout's folder: whoever may write to it may put another python/ in place of ours,
      // unless it is sticky.
      {"o/build/ravlo", "o/python", false, [&](const std::string& top) { give_away(top); }, "",
       "is owned by uid 65534", root},
      {"p/build/ravlo", "p/python", false, [&](const std::string& top) { mode(top, 0777); }, "",
       "is writable by others"},
      {"q/build/ravlo", "q/python", true, [&](const std::string& top) { mode(top, 01777); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.binary);
    if (!c.runs) continue;
    const std::string binary = checkout(dir, kMorvanePackage, c.binary, c.python);
    const std::string top = dir.path(c.binary.substr(0, c.binary.find('/')));
    if (c.change) c.change(top);
    RunResult r = run_with(dir, binary, {"verify"}, "echo", path);
    EXPECT_EQ(r.status, c.own ? 1 : 0) << r.err;  // the real package finds no quillon-cli
    const std::string shown = fs::canonical(top).string();
    if (c.own)
      EXPECT_TRUE(r.out.starts_with(kHead + "✔️ **morvane**: version 0.5.10 at " +
                                    fs::canonical(dir.path(c.python)).string() +
                                    "/morvane (Python 3."))
          << r.out;
    else
      EXPECT_EQ(r.out, echoed);
    EXPECT_EQ(r.err, c.reason.empty()
                         ? ""
                         : "ravlo: using the interpreter's morvane, not the one in " + shown +
                               "/python/morvane: " + shown + (c.entry.empty() ? "" : "/") +
                               c.entry + " " + c.reason + "\n");
  }

  // The aliases go through the checkout's package too, and name the binary that ran them.
  const std::string binary = checkout(dir, kMorvanePackage, "a/build/release/ravlo", "");
  RunResult r = run_with(dir, binary, {"aliases", "install", "--shells", "bash"}, "echo", path);
  EXPECT_EQ(r.out, "ravlo alias installed:\n  - " + dir.path("home/.bashrc") + "\n" + kRestart)
      << r.err;
  const std::string named = std::filesystem::canonical(binary).string();
  EXPECT_NE(read_all(dir.path("home/.bashrc")).find("alias ravlo='" + named + "'\n"),
            std::string::npos);
  r = run_with(dir, binary, {"aliases", "remove"}, "echo", path);
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_FALSE(std::filesystem::exists(dir.path("home/.bashrc")));
}

TEST(PythonCommands, TheWorkingFolderIsNotImported) {
  TempDir dir;
  plant_decoys(dir);
  RunResult r = fake(dir, {"verify"}, "echo");
  EXPECT_EQ(r.out, kHead + "✔️ **morvane**: [\"pipes.json\", \"pipes.json\"]\n" + kPass) << r.err;
  r = fake(dir, {"aliases", "install", "--shells", "bash"}, "echo");
  EXPECT_EQ(r.out, "ravlo alias installed:\n  - [\"bash\"]\n" + kRestart) << r.err;
  r = fake(dir, {"aliases", "remove"}, "echo");
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_FALSE(std::filesystem::exists(decoy_marker(dir))) << read_all(decoy_marker(dir));
}

TEST(VerifyCommand, Failures) {
  TempDir dir;
  RunResult r = fake(dir, {"verify"}, "exit");
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, "ravlo: verify error: Python script failed: boom \uFFFD\n\n");

  r = fake(dir, {"verify"}, "warn");
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err,
            "ravlo: verify error: Failed to parse JSON: expected value at line 1 column 1. Output: "
            "warning: careful\n{\"morvane\": {\"ok\": true, \"detail\": \"[\\\"pipes.json\\\", "
            "\\\"pipes.json\\\"]\"}, \"overall\": true}\n\n");

  r = fake(dir, {"verify"}, "echo", {{"VIRTUAL_ENV", unstartable_venv(dir)}});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "ravlo: verify error: Failed to run python verification script: Permission denied\n");
}

// Another user's configuration in the working folder is passed over as `run` passes it over,
// named in the report and never opened, and the search ends there: root's file above it is not
// taken in its place.
TEST(VerifyCommand, PassesOverAnotherUsersConfigurationAndLooksNoFarther) {
  if (::geteuid() != 0) GTEST_SKIP() << "only root can make a file of another user";
  TempDir dir;
  const std::string above = dir.write("pipes.json", R"({"pipes": [{"name": "c", "nodes": []}]})");
  const std::string theirs = dir.write("work/pipes.json", R"({"pipes": []})");
  ASSERT_EQ(::chown(theirs.c_str(), 65534, 65534), 0);
  OpenWatch watch;
  watch.add(above);
  watch.add(theirs);
  Invocation call = ravlo_invocation(dir, {"verify"});
  call.cwd = dir.path("work");
  RunResult r = run_binary(call);
  EXPECT_NE(r.out.find("❌ **pipes.json** (`" + theirs + "`): passed over and not read: it is "
                       "owned by another user (uid 65534); name it by this path to use it\n"),
            std::string::npos)
      << r.out << r.err;
  EXPECT_EQ(watch.opened(), std::vector<std::string>{});

  // Named, it is read as `run --config` reads it: a name the user gives is theirs.
  const std::string sub = dir.write("work/sub/p.json", R"({"pipes": [{"name": "s", "nodes": []}]})");
  ASSERT_EQ(::chown(sub.c_str(), 65534, 65534), 0);
  for (const std::string named : {"pipes.json", "./pipes.json", "sub/p.json"}) {
    SCOPED_TRACE(named);
    call.args = {"verify", "--config", named};
    r = run_binary(call);
    const std::string pipes = named == "sub/p.json" ? "1 pipe" : "0 pipes";
    EXPECT_NE(r.out.find("✔️ **pipes.json** (`" + named + "`): valid JSON, " + pipes + "\n"),
              std::string::npos)
        << r.out << r.err;
  }
}

// A profile that is another user's link (here to a file of root's) is left alone and named.
TEST(AliasesCommand, AnotherUsersLinkAtAProfileIsRefused) {
  if (::geteuid() != 0) GTEST_SKIP() << "only root can make a link of another user";
  TempDir dir;
  const std::string kept = dir.write("kept", "# root's\n");
  const std::string bashrc = dir.path("home/.bashrc");
  std::filesystem::create_directories(dir.path("home"));
  std::filesystem::create_symlink(kept, bashrc);
  ASSERT_EQ(::lchown(bashrc.c_str(), 65534, 65534), 0);
  OpenWatch watch;
  watch.add(kept);
  RunResult r = ravlo_with(dir, {"aliases", "install", "--shells", "bash"}, {});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "ravlo: aliases error: Python script failed: could not install the ravlo alias:\n"
                   "  - " + bashrc + ": left unchanged, it is a symbolic link owned by another "
                   "user (uid 65534)\nnothing was changed.\n\n");
  EXPECT_EQ(watch.opened(), std::vector<std::string>{});
  EXPECT_EQ(read_all(kept), "# root's\n");
}

TEST(AliasesCommand, InstallTwiceThenRemove) {
  TempDir dir;
  const std::string home = dir.path("home");
  const std::string bashrc = home + "/.bashrc";
  dir.write("home/.bashrc", "# mine\n");
  RunResult r = ravlo_with(dir, {"aliases", "install", "--shells", "bash"}, {});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "ravlo alias installed:\n  - " + bashrc + "\n" + kRestart);
  const std::string binary = std::filesystem::canonical(RAVLO_BINARY).string();
  EXPECT_EQ(read_all(bashrc), "# mine\n# >>> ravlo alias (managed by morvane) >>>\nalias ravlo='" +
                                  binary + "'\n# <<< ravlo alias (managed by morvane) <<<\n");

  r = ravlo_with(dir, {"aliases", "install", "--shells", "bash"}, {});
  EXPECT_EQ(r.out, "ravlo alias already up-to-date - no profile files were modified.\n");

  r = ravlo_with(dir, {"aliases", "remove"}, {});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "ravlo alias removed:\n  - " + bashrc + "\n");
  EXPECT_EQ(read_all(bashrc), "# mine\n");
  r = ravlo_with(dir, {"aliases", "remove"}, {});
  EXPECT_EQ(r.out, "No ravlo alias block found in any profile - nothing removed.\n");

  // A profile without a final line end gets exactly its own bytes back.
  dir.write("home/.bashrc", "# mine");
  EXPECT_EQ(ravlo_with(dir, {"aliases", "install", "--shells", "bash"}, {}).status, 0);
  EXPECT_EQ(ravlo_with(dir, {"aliases", "remove"}, {}).status, 0);
  EXPECT_EQ(read_all(bashrc), "# mine");
}

TEST(AliasesCommand, ShellsPassedAsTheyAre) {
  TempDir dir;
  RunResult r = fake(dir, {"aliases", "install", "--shells", "pwsh", "--shells", "bash"}, "echo");
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "ravlo alias installed:\n  - [\"pwsh\", \"bash\"]\n" + kRestart);
  r = fake(dir, {"aliases", "install"}, "echo");
  EXPECT_NE(r.out.find("  - []\n"), std::string::npos) << r.out;
  // The removal says what it removed, or that there was nothing.
  r = fake(dir, {"aliases", "remove"}, "echo");
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, "ravlo alias removed:\n  - .bashrc\n  - .zshrc\n");
  EXPECT_EQ(r.err, "");
  r = fake(dir, {"aliases", "remove"}, "empty");
  EXPECT_EQ(r.out, "No ravlo alias block found in any profile - nothing removed.\n");
}

TEST(AliasesCommand, WhatThePackageCouldNotDoIsAFailure) {
  TempDir dir;
  const std::string bashrc = dir.path("home/.bashrc");
  const std::string zshrc = dir.path("home/.zshrc");
  // A read-only profile is left alone; the others are still done, and the message names both.
  ::chmod(dir.write("home/.zshrc", "# z\n").c_str(), 0444);
  RunResult r = ravlo_with(dir, {"aliases", "install", "--shells", "zsh", "--shells", "bash"}, {});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, "ravlo: aliases error: Python script failed: could not install the ravlo alias:\n"
                   "  - " + zshrc + ": left unchanged, it is read-only\n"
                   "installed it in:\n  - " + bashrc + "\n\n");
  EXPECT_EQ(read_all(zshrc), "# z\n");
  const std::string installed = read_all(bashrc);

  // A read-only profile keeps its block, and the removal says so.
  ::chmod(bashrc.c_str(), 0444);
  r = ravlo_with(dir, {"aliases", "remove"}, {});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "ravlo: aliases error: Python script failed: could not remove the ravlo alias:\n"
                   "  - " + bashrc + ": left unchanged, it is read-only\nnothing was changed.\n\n");
  EXPECT_EQ(read_all(bashrc), installed);

  // A home folder that does not exist is not made.
  const std::string missing = dir.path("no-home");
  r = ravlo_with(dir, {"aliases", "install", "--shells", "pwsh"}, {{"HOME", missing}});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "ravlo: aliases error: Python script failed: could not install the ravlo alias:\n"
                   "  - the home folder " + missing + " does not exist\nnothing was changed.\n\n");
  EXPECT_FALSE(std::filesystem::exists(missing));
}

TEST(AliasesCommand, Failures) {
  TempDir dir;
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"aliases", "install", "--shells", "bash"}, {"aliases", "remove"}}) {
    RunResult r = fake(dir, args, "exit");
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "ravlo: aliases error: Python script failed: boom \uFFFD\n\n");
    r = fake(dir, args, "echo", {{"VIRTUAL_ENV", unstartable_venv(dir)}});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "ravlo: aliases error: Failed to run python script: Permission denied\n");
  }
}

}  // namespace
}  // namespace ravlo::test
