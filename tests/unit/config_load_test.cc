/*
 * Checks how pipe configs are found, read and merged, using a fixture that gives each test a fresh
 * temporary tree with the working directory and HOME set inside it. Local configs are searched
 * upward from the working directory and never past the folder that holds .git. The global config
 * lives in HOME as .mcp-pipe.toml or .mcp-pipe.json. A failing named local file is returned as an
 * error. A broken discovered local file is skipped silently, and a broken global file is reported
 * once on stderr. merge_configs puts local entries before global ones, and the last tests pin its
 * version table and the PIPE_CONFIG_PATH default.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>

#include "config/load.h"
#include "support/sandbox.h"

namespace ravlo::config {
namespace {

namespace fs = std::filesystem;

// Each test runs in its own folder tree with HOME pointed into it; the working directory and
// HOME are restored afterwards.
class ConfigLoad : public ::testing::Test {
 protected:
  void SetUp() override {
    write(".git/HEAD", "");  // no search leaves the test's tree
    // home starts empty, so the global config is absent until a test writes one into it.
    fs::create_directories(root_ / "home");
  }

  // Creates any missing parent folders first, so nested paths such as repo/a/here.json need no
  // separate setup.
  void write(const std::string& rel, const std::string& text) {
    fs::path path = root_ / rel;
    fs::create_directories(path.parent_path());
    test::write_text(path.string(), text);
  }
  // Creates the folder before entering it; the ScopedCwd member puts the original directory back
  // when the test ends.
  void cd(const std::string& rel) {
    fs::create_directories(root_ / rel);
    fs::current_path(root_ / rel);
  }
  // Absolute form of a path in the tree, used where the loader is expected to report the absolute
  // location it found.
  std::string path(const std::string& rel) const { return (root_ / rel).string(); }

  // One pipe with an empty node list; nodes is given because a pipe without it fails to parse.
  static std::string pipe_json(const std::string& name) {
    return R"({"pipes": [{"name": ")" + name + R"(", "nodes": []}]})";
  }
  // Pipe names in stored order, which is how tests check that local pipes come before global ones.
  static std::vector<std::string> names(const Config& c) {
    std::vector<std::string> out;
    for (const Pipe& p : c.pipes) out.push_back(p.name);
    return out;
  }

  // Declaration order matters: root_ is computed from dir_, and because members are destroyed in
  // reverse order, HOME and the working directory are restored before dir_ is removed.
  test::TempDir dir_;
  // canonical resolves any symlink in the temporary path, so strings from path() compare equal to
  // the absolute paths the loader reports.
  fs::path root_ = fs::canonical(dir_.path());
  test::ScopedCwd cwd_{root_.string()};
  test::ScopedEnv home_{"HOME", (root_ / "home").string()};
};

TEST_F(ConfigLoad, LoadConfigFileErrorTexts) {
  // The bad files give version a number where a string is needed; upper.TOML and .toml are
  // expected to be read as JSON, not TOML; latin1.json holds a byte that is not valid UTF-8.
  write("bad.json", "{\"version\": 1}");
  write("bad.toml", "version = 1");
  write("upper.TOML", "version = \"2\"");
  write(".toml", "version = \"2\"");
  write("latin1.json", "{\"version\": \"caf\xE9\"}");
  // A folder with a config-like name, to pin the read error for a directory.
  fs::create_directories(root_ / "folder.json");
  struct Case {
    std::string file, error;
  };
  // The TOML text wraps the parser's whole multi-line report after its own prefix, while the JSON
  // text gives message, line and column on one line.
  const Case cases[] = {
      {"missing.json", "Failed to read file: No such file or directory"},
      {"folder.json", "Failed to read file: Is a directory"},
      {"latin1.json", "Failed to read file: stream did not contain valid UTF-8"},
      {"bad.json", "JSON parse error: invalid type: integer `1`, expected a string at line 1 column 13"},
      {"bad.toml",
       "TOML parse error: TOML parse error at line 1, column 11\n  |\n1 | version = 1\n  |           ^\n"
       "invalid type: integer `1`, expected a string\n"},
      {"upper.TOML", "JSON parse error: expected value at line 1 column 1"},
      {".toml", "JSON parse error: expected value at line 1 column 1"},
  };
  for (const auto& c : cases) {
    auto result = load_config_file(c.file);
    ASSERT_FALSE(result) << c.file;
    EXPECT_EQ(result.error(), c.error) << c.file;
  }
  // A lower-case .toml extension selects the TOML reader, which accepts a string version.
  write("good.toml", "version = \"2\"");
  auto good = load_config_file("good.toml");
  ASSERT_TRUE(good) << good.error();
  EXPECT_EQ(good->version, "2");
}

TEST_F(ConfigLoad, UpwardSearchStopsAfterTheRepositoryTop) {
  write("pipes.json", "{}");  // above the repository: never found from inside it
  // A .git file, not only a .git folder, marks the repository top.
  write("repo/.git", "gitdir: elsewhere");
  cd("repo/a/b");
  // Returns the path of the first match walking up from repo/a/b, or nullopt when the walk finds
  // nothing.
  auto found = [](std::string_view name) -> std::optional<std::string> {
    auto walk = walk_upward(name, Remedy::config_option);
    if (!walk.found) return std::nullopt;
    return walk.found->path;
  };
  // Nothing exists inside repo yet, and the copy at the root is above the repository top.
  EXPECT_EQ(found("pipes.json"), std::nullopt);
  write("repo/pipes.json", "{}");
  write("repo/conf/local.json", "{}");
  EXPECT_EQ(found("pipes.json"), path("repo/pipes.json"));
  // A name with a subfolder is joined to each folder on the way up.
  EXPECT_EQ(found("conf/local.json"), path("repo/conf/local.json"));
}

TEST_F(ConfigLoad, NamedPathResolution) {
  write("repo/.git/HEAD", "");
  write("repo/two.json", "{}");
  write("repo/a/here.json", "{}");
  cd("repo/a");
  struct Case {
    std::string path;
    Naming naming;
    std::string chosen;
    bool as_given;  // opened as given, not judged as a fixed name
  } cases[] = {
      {"here.json", Naming::by_user, "here.json", true},
      {"here.json", Naming::by_default, "here.json", false},
      {"two.json", Naming::by_user, path("repo/two.json"), false},
      {"/no/such/pipes.json", Naming::by_user, "/no/such/pipes.json", true},
      {"no-such-ravlo-config.json", Naming::by_user, "no-such-ravlo-config.json", false},
  };
  // Expected choices: a name present in the working directory is opened as given only when the
  // user named it; a name found higher up becomes its absolute path; an absolute path is kept as
  // given; a relative name found nowhere keeps its text but is still marked as searched.
  for (const Case& c : cases) {
    LocalFile chosen = resolve_named_config_path(c.path, c.naming);
    EXPECT_EQ(chosen.path, c.chosen) << c.path;
    EXPECT_EQ(!chosen.found, c.as_given) << c.path;
  }
}

TEST_F(ConfigLoad, NamedRoadFailureIsReturned) {
  // A valid global file exists, yet the named file's failure is still returned instead of a
  // config.
  write("home/.mcp-pipe.toml", "[[pipes]]\nname = \"p\"\nnodes = []\n");
  EXPECT_EQ(load_config_with_path("no-such-ravlo-config.json").error(),
            "Could not load local pipes config at no-such-ravlo-config.json: "
            "Failed to read file: No such file or directory");
  write("repo/.git/HEAD", "");
  write("repo/broken.json", "{");
  cd("repo/a/b");
  // broken.json is found two folders up, so the error shows its absolute path, followed by the
  // JSON error text after a colon.
  EXPECT_EQ(load_config_with_path("broken.json").error(),
            "Could not load local pipes config at " + path("repo/broken.json") +
                ": JSON parse error: EOF while parsing an object at line 1 column 1");
}

TEST_F(ConfigLoad, NamedRoadMergesTheGlobalFile) {
  write("local.toml", "[[pipes]]\nname = \"mine\"\nnodes = []\n");
  write("home/.mcp-pipe.json", pipe_json("global"));
  // value() throws on an error, so this line also asserts success; the local pipe is expected
  // first.
  Config config = load_config_with_path("local.toml").value();
  EXPECT_EQ(names(config), (std::vector<std::string>{"mine", "global"}));
}

TEST_F(ConfigLoad, DiscoveryPrefersTomlAndIsSilent) {
  write("repo/.git/HEAD", "");
  // The JSON file is nearer the working directory, but the TOML file higher up still wins.
  write("repo/a/pipes.json", pipe_json("json"));
  write("repo/pipes.toml", "[[pipes]]\nname = \"toml\"\nnodes = []\n");
  cd("repo/a");
  EXPECT_EQ(names(load_config(Remedy::config_option)), (std::vector<std::string>{"toml"}));

  // A broken pipes.toml is not replaced by the valid pipes.json.
  write("repo/pipes.toml", "[[pipes]]\nname = 1\n");
  // A broken local TOML writes nothing to stderr and leaves only the global pipes.
  write("home/.mcp-pipe.json", pipe_json("global"));
  Config config;
  EXPECT_EQ(test::capture_stderr([&] { config = load_config(Remedy::config_option); }), "");
  EXPECT_EQ(names(config), (std::vector<std::string>{"global"}));

  // With the TOML file gone, the nearer JSON file is used and merged before the global one.
  fs::remove(root_ / "repo/pipes.toml");
  EXPECT_EQ(names(load_config(Remedy::config_option)),
            (std::vector<std::string>{"json", "global"}));
}

TEST_F(ConfigLoad, GlobalFile) {
  // With no global file the result is nullopt, and loading with no files at all leaves the version
  // empty.
  EXPECT_EQ(load_global_config(Remedy::config_option), std::nullopt);
  Config nothing = load_config(Remedy::config_option);
  EXPECT_EQ(nothing.version, "");
  write("home/.mcp-pipe.json", pipe_json("json"));
  ASSERT_TRUE(load_global_config(Remedy::config_option));
  EXPECT_EQ(names(*load_global_config(Remedy::config_option)), (std::vector<std::string>{"json"}));
  // The TOML file wins: broken, it leaves no global file, and says which file it was (once).
  write("home/.mcp-pipe.toml", "broken =");
  std::string err = test::capture_stderr([] {
    EXPECT_EQ(load_global_config(Remedy::config_option), std::nullopt);
    EXPECT_EQ(load_global_config(Remedy::config_option), std::nullopt);
  });
  EXPECT_TRUE(err.starts_with("ravlo: Could not load global pipes config at " +
                              path("home/.mcp-pipe.toml") + ": TOML parse error: "))
      << err;
  // A second notice would put another ravlo: prefix somewhere after position 0.
  EXPECT_EQ(err.find("ravlo: ", 1), std::string::npos) << err;
}

// Builds a Config with the given version, default pipes that carry only the given names, the
// mappings, and servers that carry only a description.
Config make(std::string version, std::vector<std::string> pipes, std::vector<Mapping> mappings = {},
            std::vector<std::pair<std::string, std::string>> servers = {}) {
  Config c;
  c.version = std::move(version);
  for (auto& name : pipes) {
    Pipe p;
    p.name = name;
    c.pipes.push_back(p);
  }
  c.mappings = std::move(mappings);
  for (auto& [name, description] : servers) c.servers[name].description = description;
  return c;
}

TEST(MergeConfigs, Table) {
  struct Case {
    std::optional<Config> local, global;
    std::string version;
  };
  // Expected versions: empty when both configs are absent; 1.0 when only a default global exists
  // or both versions are empty; 2.0 from local 1.0 with global 2.0; 3 from local 3 with global
  // 2.0.
  const Case versions[] = {
      {std::nullopt, std::nullopt, ""},
      {std::nullopt, Config{}, "1.0"},
      {make("1.0", {}), make("2.0", {}), "2.0"},
      {make("3", {}), make("2.0", {}), "3"},
      {make("", {}), make("", {}), "1.0"},
      {std::nullopt, make("", {}), "1.0"},
  };
  for (const auto& c : versions) EXPECT_EQ(merge_configs(c.local, c.global).version, c.version);

  // Duplicates within and across the two configs, to pin what merging keeps.
  Mapping m1{"tool:a", "p"}, m2{"default", "q"};
  Config local = make("1.0", {"B"}, {m1, m1}, {{"shared", "local"}, {"mine", "local"}});
  local.description = "local";
  Config global = make("1.0", {"A", "A", "B"}, {m1, m2, m2}, {{"shared", "global"}, {"theirs", "global"}});
  global.description = "global";
  Config merged = merge_configs(local, global);
  EXPECT_EQ(merged.description, "local");
  std::vector<std::string> pipes;
  for (const Pipe& p : merged.pipes) pipes.push_back(p.name);
  // Global B is dropped because local has B, yet global's repeated A stays twice.
  EXPECT_EQ(pipes, (std::vector<std::string>{"B", "A", "A"}));
  // Local keeps both m1 copies; from global, m1 is dropped and m2 appears once even though it is
  // listed twice.
  EXPECT_EQ(merged.mappings, (std::vector<Mapping>{m1, m1, m2}));
  EXPECT_EQ(merged.servers.size(), 3u);
  // Servers are merged by name, and local wins on a shared name.
  EXPECT_EQ(merged.servers.at("shared").description, "local");
  EXPECT_EQ(merged.servers.at("theirs").description, "global");
  // With no local config the description is empty, even though global has one.
  EXPECT_EQ(merge_configs(std::nullopt, global).description, "");
}

TEST(ConfigPathFromEnv, SetEmptyOrUnset) {
  {
    // An empty but set variable is returned as is, not replaced by the default.
    test::ScopedEnv set("PIPE_CONFIG_PATH", "");
    EXPECT_EQ(config_path_from_env(), "");
  }
  test::ScopedEnv unset("PIPE_CONFIG_PATH", std::nullopt);
  EXPECT_EQ(config_path_from_env(), "pipes.json");
}

}  // namespace
}  // namespace ravlo::config
