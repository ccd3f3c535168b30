// The runnable examples of README.md run as shown. An example begins with a line
// "<!-- example: NAME -->"; each fenced block after it that follows a line "`PATH`:" is a file of
// the example's folder, and its "console" block ends it: every "$ " line is a command for
// /bin/sh, run in that folder with `ravlo` on PATH, and the lines below it are its whole
// standard output. Standard error must stay empty (an example that shows it says 2>&1).
#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <sstream>

#include "support/run_binary.h"

namespace ravlo::test {
namespace {

namespace fs = std::filesystem;

constexpr std::string_view kMarker = "<!-- example: ";
constexpr std::string_view kMarkerEnd = " -->";
constexpr std::string_view kFence = "```";

struct Step {
  std::string command, out;
};

struct Example {
  std::string name;
  std::vector<std::pair<std::string, std::string>> files = {};  // path, content
  std::vector<Step> steps = {};
};

// "`PATH`:" gives PATH.
std::optional<std::string> file_label(std::string_view line) {
  if (line.size() < 4 || !line.starts_with('`') || !line.ends_with("`:")) return std::nullopt;
  return std::string(line.substr(1, line.size() - 3));
}

// The lines up to the closing fence, each with its line feed.
std::string block_body(std::istream& in) {
  std::string body, line;
  while (std::getline(in, line) && line != kFence) body += line + "\n";
  return body;
}

std::vector<Step> steps_of(const std::string& console) {
  std::vector<Step> steps;
  std::istringstream in(console);
  for (std::string line; std::getline(in, line);) {
    if (line.starts_with("$ "))
      steps.push_back({line.substr(2), ""});
    else if (steps.empty())
      ADD_FAILURE() << "output before the first command: " << line;
    else
      steps.back().out += line + "\n";
  }
  return steps;
}

std::vector<Example> readme_examples(const std::string& readme) {
  std::vector<Example> examples;
  std::optional<Example> open;
  std::optional<std::string> label;
  std::istringstream in(readme);
  for (std::string line; std::getline(in, line);) {
    if (line.starts_with(kMarker) && line.ends_with(kMarkerEnd)) {
      if (open) ADD_FAILURE() << "example " << open->name << " has no console block";
      open = Example{line.substr(kMarker.size(), line.size() - kMarker.size() - kMarkerEnd.size())};
      continue;
    }
    if (!open) continue;
    auto given = file_label(line);
    if (!line.starts_with(kFence)) {
      label = given;  // a label names only the block right below it
      continue;
    }
    std::string language = line.substr(kFence.size()), body = block_body(in);
    if (language == "console") {
      open->steps = steps_of(body);
      examples.push_back(std::move(*open));
      open.reset();
    } else if (label) {
      open->files.emplace_back(*label, body);
    } else {
      ADD_FAILURE() << "example " << open->name << " has a block with no file name";
    }
    label.reset();
  }
  if (open) ADD_FAILURE() << "example " << open->name << " has no console block";
  return examples;
}

TEST(ReadmeExamples, RunAsShown) {
  // The examples the README is known to hold: one lost to a mistyped marker fails here.
  const std::vector<std::string> expected = {"validator",   "script",     "condition", "variables",
                                             "tee-and-log", "echo-guard", "dynamic"};
  auto examples = readme_examples(read_all(RAVLO_README));
  std::vector<std::string> names;
  for (const Example& example : examples) names.push_back(example.name);
  ASSERT_EQ(names, expected);

  TempDir tools;  // `ravlo` and HOME, outside the examples' folders
  fs::create_directories(tools.path("bin"));
  fs::create_directories(tools.path("home"));
  fs::create_symlink(RAVLO_BINARY, tools.path("bin/ravlo"));
  Environment env = base_environment(tools.path("home"));
  env["PATH"] = tools.path("bin") + ":" + env["PATH"];

  for (const Example& example : examples) {
    SCOPED_TRACE(example.name);
    ASSERT_FALSE(example.steps.empty());
    TempDir folder;
    for (const auto& [path, content] : example.files) folder.write(path, content);
    for (const Step& step : example.steps) {
      SCOPED_TRACE(step.command);
      RunResult r = run_binary(
          {.args = {"-c", step.command}, .program = "/bin/sh", .cwd = folder.path(), .env = env});
      EXPECT_EQ(r.status, 0);
      EXPECT_EQ(r.err, "");
      EXPECT_EQ(r.out, step.out);
    }
  }
}

}  // namespace
}  // namespace ravlo::test
