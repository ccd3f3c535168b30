/*
 * Tests routing. match_mapping returns the target of the first mapping whose trigger fits a tool
 * key or a size, or nothing. detect_agent_platform names the agent host from environment
 * variables. The trigger cases pin the accepted forms exactly: a case-blind, unanchored regex
 * after tool:, a plain decimal after size:>, and the bare word default; anything malformed is
 * passed over rather than matched.
 */
#include <gtest/gtest.h>

#include "orchestrator/routing.h"
#include "support/sandbox.h"

namespace ravlo::orchestrator {
namespace {

using config::Mapping;
using test::ScopedEnv;

TEST(MatchMapping, TriggerForms) {
  const std::vector<Mapping> tool_then_default = {{"tool:^cursor", "p1"}, {"default", "p2"}};
  const std::vector<Mapping> size_then_default = {{"size:>1000", "big"}, {"default", "small"}};
  // Each case gives the mappings, the tool key, the size and the expected target, nullopt when no
  // mapping fits.
  struct Case {
    std::vector<Mapping> mappings;
    std::string key;
    std::uint64_t size;
    std::optional<std::string> want;
  } cases[] = {
      {tool_then_default, "Cursor-agent", 0, "p1"},  // case-blind
      {tool_then_default, "a2a", 0, "p2"},
      {{{"tool:agent$", "p"}}, "my-agent", 0, "p"},  // unanchored search, anchors honoured
      {{{"tool:agent$", "p"}}, "agent-x", 0, std::nullopt},
      {{{"tool:tool:x", "p"}}, "X", 0, "p"},         // every leading "tool:" stripped
      {{{"tool:", "p"}}, "", 0, "p"},                // empty rest matches every key
      {{{"tool:[", "bad"}, {"default", "next"}}, "[", 0, "next"},
      {size_then_default, "", 1000, "small"},
      {size_then_default, "", 1001, "big"},
      {{{"size:>+500", "p"}}, "", 501, "p"},
      {{{"size:>size:>5", "p"}}, "", 6, "p"},
      {{{"size:> 500", "p"}, {"size:>-1", "p"}, {"size:>", "p"}, {"size:>1.5", "p"}}, "", 9999, std::nullopt},
      {{{"size:>18446744073709551616", "p"}}, "", UINT64_MAX, std::nullopt},
      {{{"Default", "p"}, {"TOOL:x", "p"}, {"size:<10", "p"}, {"tool", "p"}, {"default ", "p"}}, "x", 1, std::nullopt},
      {{{"default", "first"}, {"tool:x", "hidden"}}, "x", 0, "first"},
      {{}, "x", 0, std::nullopt},
  };
  // A regex that does not compile, such as tool:[, is passed over so the next mapping decides.
  // size:> is strictly exceeded, so 1000 misses and 1001 hits. It takes a plain decimal with an
  // optional plus; a space, a minus, a fraction, no number or a value above UINT64_MAX matches
  // nothing. Prefixes and default must match in case and spacing exactly, and an earlier default
  // hides a later match.
  for (const auto& c : cases)
    EXPECT_EQ(match_mapping(c.mappings, c.key, c.size), c.want) << c.mappings.front().trigger << " / " << c.key;
}

// Perl classes \d, \w, \s and their negations in tool triggers treat non-ASCII letters, digits and
// spaces by their Unicode meaning, alone or inside brackets; an escaped backslash or a \Q...\E
// quote keeps \d literal.
TEST(MatchMapping, PerlClassesOfToolTriggersAreUnicode) {
  struct Case {
    const char* trigger;
    const char* key;
    bool matches;
  } cases[] = {
      {R"(tool:^\d+$)", "\u0663\u0664", true},  // Arabic-Indic digits
      {R"(tool:^\D$)", "\u0663", false},
      {R"(tool:^\w+$)", "\u00DCn\u00EFcode_\u0416", true},
      {R"(tool:\W)", "\u00E9", false},
      {R"(tool:^\s*x$)", "\u00A0\u3000x", true},
      {R"(tool:^\S+$)", "a\u2003b", false},
      {R"(tool:^[\w-]+$)", "cli\u00E9nt-x", true},
      {R"(tool:^[^\d]+$)", "a\u0663", false},
      {R"(tool:^[\s-]+$)", "-\u00A0-", true},  // a hyphen after a class stays a hyphen
      {R"(tool:^[\W]+$)", "-\u00E9", false},
      {R"(tool:^[\Wa]+$)", "a-", true},
      {R"(tool:^[^\S]+$)", "\u00A0", true},
      // What is quoted or escaped is no class.
      {R"(tool:^\\d$)", R"(\d)", true},
      {R"(tool:^\\d$)", "5", false},
      {R"(tool:\Q\d\E)", R"(\d)", true},
      {R"(tool:\Q\d\E)", "5", false},
  };
  for (const auto& c : cases) {
    // Only whether a mapping matched is checked; the target is always p.
    auto got = match_mapping({{c.trigger, "p"}}, c.key, 0);
    EXPECT_EQ(got.has_value(), c.matches) << c.trigger << " / " << c.key;
  }
}

// Every known variable is cleared and then some are set in nested scopes; when several are set at
// once, the one listed earlier in names decides the result.
TEST(DetectAgentPlatform, FirstVariableInTableOrderWins) {
  // Clear every known variable, then set some.
  const char* names[] = {"ANTIGRAVITY_AGENT", "OPENCODE", "OPENCODE_PID", "PI_CODING_AGENT_DIR",
                         "CURSOR_TRACE_ID", "VSCODE_PID", "WINDSURF_TOOL_ARGS", "__KIRO_MCP",
                         "CONTINUE_SERVER_PORT", "JETBRAINS_IDE_URL", "CLINE_TASK_ID",
                         "CLAUDE_TOOL_NAME", "GEMINI_SESSION_ID"};
  std::vector<std::unique_ptr<ScopedEnv>> cleared;
  // The unique_ptrs keep each clearing ScopedEnv in force until the test ends, so with nothing set
  // the generic label is returned.
  for (const char* name : names) cleared.push_back(std::make_unique<ScopedEnv>(name, std::nullopt));
  EXPECT_EQ(detect_agent_platform(), "Generic CLI");
  {
    ScopedEnv gemini("GEMINI_SESSION_ID", "1");
    EXPECT_EQ(detect_agent_platform(), "Gemini CLI");
    ScopedEnv vscode("VSCODE_PID", "1"), cursor("CURSOR_TRACE_ID", "1");
    EXPECT_EQ(detect_agent_platform(), "Cursor");
    ScopedEnv opencode("OPENCODE_PID", "");  // an empty value is set
    EXPECT_EQ(detect_agent_platform(), "OpenCode");
  }
  {
    // The check at the end relies on these blocks having ended: only the invalid value is set
    // there.
    ScopedEnv pi("PI_CODING_AGENT_DIR", "/x"), kiro("__KIRO_MCP", "1");
    EXPECT_EQ(detect_agent_platform(), "Pi");
  }
  ScopedEnv bad("ANTIGRAVITY_AGENT", "\xFF");  // not UTF-8: unset
  EXPECT_EQ(detect_agent_platform(), "Generic CLI");
}

}  // namespace
}  // namespace ravlo::orchestrator
