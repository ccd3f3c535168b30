/*
 * Checks evaluate_condition, which decides from a condition string and a text whether a step runs.
 * Blank conditions and the size, artifact and contains predicates go through expect_quiet, which
 * also requires nothing on standard error. Malformed sizes and unknown predicates must print one
 * warning and still run.
 */
#include "orchestrator/condition.h"

#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "support/sandbox.h"

namespace ravlo::orchestrator {
namespace {

struct Case {
  std::string condition;
  std::string text;
  bool runs;
};

void expect_quiet(const std::vector<Case>& cases) {
  for (const auto& c : cases) {
    bool runs = false;
    // capture_stderr returns what the lambda printed to standard error.
    auto err = test::capture_stderr([&] { runs = evaluate_condition(c.condition, c.text); });
    EXPECT_EQ(runs, c.runs) << c.condition;
    EXPECT_EQ(err, "") << c.condition;
  }
}

TEST(Condition, EmptyAndSize) {
  const std::string t499(499, 'a'), t500(500, 'a');
  // Sizes compare strictly and count bytes: a 500-byte text passes >499, and the two-byte é passes
  // >1. Blanks, a leading plus and the largest 64-bit value are allowed.
  expect_quiet({
      {"", "", true},
      {" \t\xE3\x80\x80 ", "", true},
      {"size:>499", t500, true},
      {"size:>499", t499, false},
      {"size:<500", t499, true},
      {"size:<500", t500, false},
      {"  size:> +42 ", std::string(43, 'a'), true},
      {"size:>42", std::string(42, 'a'), false},
      {"size:>1", "\xC3\xA9", true},  // one character, two bytes
      {"size:<18446744073709551615", t500, true},
  });
}

TEST(Condition, MalformedSizeWarnsAndRuns) {
  for (std::string n : {"-1", "", "1k", "18446744073709551616", "1 2", "++1", "1.5"}) {
    std::string condition = "size:>" + n;
    bool runs = false;
    // The expected warning quotes the condition without the blanks added around it here.
    auto err = test::capture_stderr([&] { runs = evaluate_condition("  " + condition + " ", "x"); });
    EXPECT_TRUE(runs) << condition;
    EXPECT_EQ(err, "[Morvane] Malformed size predicate: " + condition + "\n");
  }
}

TEST(Condition, UnknownPredicateWarnsAndRuns) {
  // Names are case sensitive, a blank may not follow "size:", and a bare name without its
  // colon-separated part is unknown.
  for (std::string condition : {"Size:>1", "size: >1", "whatever", "contains", "artifact:exists"}) {
    bool runs = false;
    auto err = test::capture_stderr([&] { runs = evaluate_condition(condition, ""); });
    EXPECT_TRUE(runs) << condition;
    EXPECT_EQ(err, "[Morvane] Unknown condition predicate: " + condition + "\n");
  }
}

TEST(Condition, Artifacts) {
  test::TempDir dir;
  test::ScopedCwd cwd(dir.path());
  ::mkdir("with blank", 0755);
  test::write_text("file.txt", "x");
  ::symlink("nowhere", "dangling");
  // Paths may be quoted and are trimmed, and an empty path counts as missing. The NUL inside the
  // 26-byte string keeps it from naming file.txt.
  expect_quiet({
      {"artifact:exists:file.txt", "", true},
      {"artifact:exists: 'with blank' ", "", true},
      {"artifact:exists:\"with blank\"", "", true},
      {"artifact:exists:" + dir.path() + "/file.txt", "", true},
      {"artifact:missing:file.txt", "", false},
      {"artifact:exists:absent", "", false},
      {"artifact:missing:absent", "", true},
      {"artifact:exists:dangling", "", false},  // links are followed
      {"artifact:exists:", "", false},
      {"artifact:missing:", "", true},
      {"artifact:exists:''", "", false},
      {std::string("artifact:exists:file.txt\0x", 26), "", false},
  });
  EXPECT_FALSE(::access("absent", F_OK) == 0);  // nothing was created
}

TEST(Condition, Contains) {
  const std::string pad299(299, '.');
  const std::string wide300 = [] {
    std::string s;
    for (int i = 0; i < 299; ++i) s += "\xC3\xA9";  // 299 two-byte characters
    return s;
  }();
  // Only the first 300 characters, not bytes, are searched, and an empty or blank needle always
  // matches. A quote left unpaired is searched literally.
  expect_quiet({
      {"contains:needle", "a needle here", true},
      {"contains:needle", "a haystack", false},
      {"contains:", "anything", true},
      {"contains:  ", "", true},
      {"contains:X", pad299 + "X", true},          // ends at character 300
      {"contains:X", pad299 + ".X", false},        // starts at character 301
      {"contains:X", wide300 + "X", true},         // characters, not bytes
      {"contains:\"a b\"", "xa by", true},
      {"contains:'quoted'", "'quoted'", true},
      {"contains:\"", "say \"", true},             // a lone quote is searched as itself
      {"contains:\"mixed'", "\"mixed'", true},
  });
}

}  // namespace
}  // namespace ravlo::orchestrator
