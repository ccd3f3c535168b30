/*
 * Checks resolve_pipe_vars, which merges a pipe's declared variables with the process environment
 * and the invocation's values. Invocation values win, then environment values that are valid
 * UTF-8, then declared defaults. Environment variables that are not declared are ignored, while
 * undeclared invocation values are added. An empty default marks a variable as required, and every
 * name is checked before any value is resolved.
 */
#include "orchestrator/pipe_vars.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "support/sandbox.h"

namespace ravlo::orchestrator {
namespace {

// Builds a pipe whose only varying part is the optional variable map.
config::Pipe pipe_with(std::optional<config::StringMap> vars) {
  config::Pipe pipe;
  pipe.name = "p";
  pipe.vars = std::move(vars);
  return pipe;
}

TEST(PipeVars, NoDeclarationsNoInvocation) {
  EXPECT_TRUE(resolve_pipe_vars(pipe_with(std::nullopt), {}).value().empty());
}

// RVT_UNDECLARED is set in the environment but missing from the result, because the environment is
// consulted only for declared names.
TEST(PipeVars, Precedence) {
  test::ScopedEnv env_a("RVT_A", "env"), env_b("RVT_B", ""), env_c("RVT_C", "env"),
      env_u("RVT_UNDECLARED", "env"), env_bad("RVT_BAD", "\xFF");
  auto pipe = pipe_with(config::StringMap{
      {"RVT_A", "def"}, {"RVT_B", "def"}, {"RVT_C", "def"}, {"RVT_D", "def"}, {"RVT_BAD", "def"}});
  auto vars = resolve_pipe_vars(pipe, {{"RVT_C", "inv"}, {"RVT_NEW", "inv"}});
  ASSERT_TRUE(vars) << vars.error();
  EXPECT_EQ(*vars, (PipeVars{{"RVT_A", "env"},
                             {"RVT_B", ""},  // an empty environment value still wins
                             {"RVT_C", "inv"},
                             {"RVT_D", "def"},
                             {"RVT_BAD", "def"},  // not valid UTF-8: unset
                             {"RVT_NEW", "inv"}}));
}

TEST(PipeVars, RequiredVariables) {
  auto pipe = pipe_with(config::StringMap{{"RVT_REQ", ""}});
  {
    test::ScopedEnv env("RVT_REQ", std::nullopt);
    EXPECT_EQ(resolve_pipe_vars(pipe, {}).error(), "Missing pipe variable: RVT_REQ");
    EXPECT_EQ(resolve_pipe_vars(pipe, {{"RVT_REQ", ""}}).value(), (PipeVars{{"RVT_REQ", ""}}));
  }
  {
    // An empty environment value does not satisfy a required variable, though an empty invocation
    // value does, and against a non-empty default an empty environment value still wins.
    test::ScopedEnv env("RVT_REQ", "");
    EXPECT_EQ(resolve_pipe_vars(pipe, {}).error(), "Missing pipe variable: RVT_REQ");
  }
  {
    test::ScopedEnv env("RVT_REQ", "set");
    EXPECT_EQ(resolve_pipe_vars(pipe, {}).value(), (PipeVars{{"RVT_REQ", "set"}}));
  }
}

// Every name must match [A-Z0-9_]+, so an empty name and a non-ASCII letter fail too. The message
// names which source the bad name came from.
TEST(PipeVars, InvalidNames) {
  for (const char* name : {"lower", "A-B", "A B", "", "Ä"}) {
    EXPECT_EQ(resolve_pipe_vars(pipe_with(config::StringMap{{name, "x"}}), {}).error(),
              fmt::format("Invalid pipe variable name: '{}' (must be [A-Z0-9_]+)", name));
    EXPECT_EQ(resolve_pipe_vars(pipe_with(std::nullopt), {{name, "x"}}).error(),
              fmt::format("Invalid invocation variable name: '{}' (must be [A-Z0-9_]+)", name));
  }
  // Declared names first, and every name before any required variable.
  auto pipe = pipe_with(config::StringMap{{"bad", "x"}, {"RVT_REQ", ""}});
  EXPECT_EQ(resolve_pipe_vars(pipe, {{"also-bad", "x"}}).error(),
            "Invalid pipe variable name: 'bad' (must be [A-Z0-9_]+)");
  EXPECT_EQ(resolve_pipe_vars(pipe_with(config::StringMap{{"RVT_REQ", ""}}), {{"bad", "x"}}).error(),
            "Invalid invocation variable name: 'bad' (must be [A-Z0-9_]+)");
}

}  // namespace
}  // namespace ravlo::orchestrator
