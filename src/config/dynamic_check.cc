/*
 * Checks an ad-hoc node list before it runs. MCP nodes need a server and a tool. Every other node
 * needs a non-empty cmd without shell metacharacters, and its first word is matched by program
 * name against the shell utilities. Utilities are rejected unless allowed, and once any appears,
 * the last node's first word must name one of the terminal commands.
 */
#include "config/dynamic_check.h"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <string_view>

#include "util/utf8.h"

namespace ravlo::config {
namespace {

// Any of these anywhere in cmd rejects the node, its arguments included.
constexpr std::string_view kShellMetacharacters = "|;&$`>";

// Matched against the last path component of a node's first word.
constexpr std::array<std::string_view, 20> kShellUtilities = {
    "bash", "sh",  "awk", "sed",  "grep", "cut",  "sort",   "uniq",  "tr",      "head",
    "tail", "wc",  "cat", "echo", "printf", "xargs", "python", "python3", "jq", "yq"};

constexpr std::array<std::string_view, 2> kTerminalCommands = {"quillon-cli", "quill"};

// The first word, words being separated by Unicode white space; white space only is its own word.
std::string_view first_word(std::string_view cmd) {
  std::size_t begin = 0;
  while (begin < cmd.size()) {
    std::size_t len = util::white_space_length_at(cmd, begin);
    if (len == 0) break;
    begin += len;
  }
  // For white space only, the whole text is returned, so it matches no program.
  if (begin == cmd.size()) return cmd;
  std::size_t end = begin;
  while (end < cmd.size() && util::white_space_length_at(cmd, end) == 0) ++end;
  return cmd.substr(begin, end - begin);
}

// A command is the program its path ends in: /bin/bash and ../bin/sh are shells too.
template <std::size_t N>
bool is_one_of(const std::array<std::string_view, N>& set, std::string_view word) {
  // Without a slash, rfind gives npos and npos + 1 wraps to 0, so the whole word is kept;
  // "/bin/bash" gives "bash".
  std::string_view program = word.substr(word.rfind('/') + 1);
  return std::find(set.begin(), set.end(), program) != set.end();
}

}  // namespace

Result<void> validate_dynamic_nodes(const std::vector<config::Node>& nodes, bool allow_shell) {
  bool used_utility = false;
  for (std::size_t i = 0; i < nodes.size(); ++i) {
    const config::Node& node = nodes[i];
    if (node.node_type == "mcp") {
      if (!node.server) return fail(fmt::format("MCP node at index {} is missing required key 'server'.", i));
      if (!node.tool) return fail(fmt::format("MCP node at index {} is missing required key 'tool'.", i));
      // MCP nodes skip every cmd check.
      continue;
    }
    if (!node.cmd || node.cmd->empty())
      return fail(fmt::format("Node at index {} is missing required key 'cmd'.", i));
    const std::string& cmd = *node.cmd;
    if (cmd.find_first_of(kShellMetacharacters) != std::string::npos)
      return fail(fmt::format(
          "Node cmd '{}' contains shell metacharacters. Use args[] for arguments - cmd must be a "
          "bare executable name.",
          cmd));
    std::string_view word = first_word(cmd);
    if (is_one_of(kShellUtilities, word)) {
      used_utility = true;
      // Without allow_shell the first utility fails at once; with it, the node is only noted for
      // the final check.
      if (!allow_shell)
        return fail(fmt::format(
            "Node cmd '{}' is a shell utility. Set allow_shell=True to enable shell utility "
            "nodes. The final node must be quillon-cli to guarantee context safety.",
            word));
    }
  }
  if (!used_utility) return {};
  // A last node without cmd, such as an MCP node, reads as the empty word and fails; "quill --x"
  // passes on its first word.
  std::string_view last = first_word(nodes.back().cmd ? std::string_view(*nodes.back().cmd) : "");
  if (is_one_of(kTerminalCommands, last)) return {};
  return fail(fmt::format(
      "Pipes containing shell utilities must end with a quillon-cli node to guarantee context "
      "safety. Last node cmd was '{}'. Add a terminal node: {{\"cmd\": \"quillon-cli\", "
      "\"args\": [\"--rate\", \"0.5\"]}}.",
      last));
}

}  // namespace ravlo::config
