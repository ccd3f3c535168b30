/*
 * Table-driven tests of validate_dynamic_nodes(nodes, allow_shell), which returns success or one
 * error text. Shell metacharacters in cmd are always rejected. A command whose program, judged by
 * the last part of its path, is a shell utility fails unless allow_shell is set. With allow_shell
 * set, the last node must be a quillon-cli command. MCP nodes need server and tool keys and have
 * their cmd ignored, other nodes need a non-empty cmd, and the first failing node decides the
 * message.
 */
#include <gtest/gtest.h>

#include "config/dynamic_check.h"

namespace ravlo::config {
namespace {

// A plain node with only cmd set.
config::Node cmd(std::string c) {
  config::Node n;
  n.cmd = std::move(c);
  return n;
}

// std::nullopt means the key is absent, which is checked differently from an empty string.
config::Node mcp(std::optional<std::string> server, std::optional<std::string> tool) {
  config::Node n;
  n.node_type = "mcp";
  n.server = std::move(server);
  n.tool = std::move(tool);
  return n;
}

// The word quoted is the first word of cmd as written, path included.
std::string utility(const std::string& word) {
  return "Node cmd '" + word +
         "' is a shell utility. Set allow_shell=True to enable shell utility nodes. The final "
         "node must be quillon-cli to guarantee context safety.";
}

// For an MCP last node, which has no cmd, the quoted word is empty.
std::string terminal(const std::string& word) {
  return "Pipes containing shell utilities must end with a quillon-cli node to guarantee context "
         "safety. Last node cmd was '" + word +
         "'. Add a terminal node: {\"cmd\": \"quillon-cli\", \"args\": [\"--rate\", \"0.5\"]}.";
}

TEST(ValidateDynamicNodes, Messages) {
  const std::string ok;  // success
  // The cases show several things. "ls -la" passes because ls is no utility. Matching is exact, so
  // "Bash", "GREP", "grep.exe" and "bash/" pass. "quill" with args is accepted as a terminal node.
  struct Case {
    std::vector<config::Node> nodes;
    bool allow_shell;
    std::string want;
  } cases[] = {
      {{}, false, ok},
      {{cmd("grep")}, false, utility("grep")},
      {{cmd("grep")}, true, terminal("grep")},
      {{cmd("grep"), cmd("quillon-cli")}, true, ok},
      {{cmd("grep"), cmd("quill --rate 0.3")}, true, ok},
      {{cmd("grep"), mcp("s", "t")}, true, terminal("")},
      {{cmd("quillon-cli"), cmd("grep")}, true, terminal("grep")},  // only the last node counts
      {{cmd("ls -la")}, false, ok},
      {{cmd("ls > out")}, false,
       "Node cmd 'ls > out' contains shell metacharacters. Use args[] for arguments - cmd must be "
       "a bare executable name."},
      {{cmd("grep|wc")}, true,
       "Node cmd 'grep|wc' contains shell metacharacters. Use args[] for arguments - cmd must be "
       "a bare executable name."},
      {{cmd("echo hi")}, false, utility("echo")},
      {{cmd("\xE3\x80\x80" "sed\xC2\xA0x")}, false, utility("sed")},  // Unicode blanks split words
      {{cmd("Bash"), cmd("GREP"), cmd("python3.11"), cmd("grep.exe"), cmd("bash/")}, false, ok},
      // A command is judged by the program its path ends in, the terminal one too.
      {{cmd("/bin/bash")}, false, utility("/bin/bash")},
      {{cmd("/usr/bin/sh")}, false, utility("/usr/bin/sh")},
      {{cmd("./bash")}, false, utility("./bash")},
      {{cmd("../../bin/sh -c x")}, false, utility("../../bin/sh")},
      {{cmd("/bin/grep"), cmd("/opt/q/bin/quillon-cli")}, true, ok},
      {{mcp(std::nullopt, "t")}, false, "MCP node at index 0 is missing required key 'server'."},
      {{cmd("a"), mcp("s", std::nullopt)}, false, "MCP node at index 1 is missing required key 'tool'."},
      {{mcp("", "")}, false, ok},
      {{cmd("a"), config::Node{}}, false, "Node at index 1 is missing required key 'cmd'."},
      {{cmd("")}, false, "Node at index 0 is missing required key 'cmd'."},
      {{cmd("  ")}, false, ok},  // white space only is its own word, not a utility
  };
  for (const auto& c : cases) {
    auto result = validate_dynamic_nodes(c.nodes, c.allow_shell);
    // Success maps to the empty string, so one comparison covers both outcomes.
    EXPECT_EQ(result ? std::string() : result.error(), c.want);
  }
}

TEST(ValidateDynamicNodes, McpCommandIsIgnoredButTheFirstFailureWins) {
  config::Node m = mcp("s", "t");
  // A dangerous cmd on an MCP node is never inspected.
  m.cmd = "rm; x";
  EXPECT_TRUE(validate_dynamic_nodes({m}, false));
  config::Node validator = cmd("grep");
  // A validator node still has its cmd checked like any other.
  validator.node_type = "validator";
  auto result = validate_dynamic_nodes({validator, mcp(std::nullopt, std::nullopt)}, false);
  ASSERT_FALSE(result);
  // The utility error at index 0 wins over the missing keys at index 1.
  EXPECT_EQ(result.error(), utility("grep"));
}

}  // namespace
}  // namespace ravlo::config
