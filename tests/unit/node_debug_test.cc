/*
 * Checks debug_text, which renders a config Node as one line that lists every field in a fixed
 * order. Optional fields show as None or Some(...), strings are quoted and escaped, and JSON args
 * are tagged by their kind. One test pins the whole text for a default node and for a fully filled
 * node. The other test checks how args of each JSON kind and unusual timeout values are written.
 */
#include <gtest/gtest.h>

#include <limits>

#include "config/node_debug.h"

namespace ravlo::config {
namespace {

TEST(NodeDebug, DefaultsAndEveryField) {
  Node script;
  script.node_type = "script";
  // A default node shows args as an empty array and every optional field as None.
  EXPECT_EQ(debug_text(script),
            "Node { cmd: None, args: Array [], help_msg: None, optional: false, tee: None, node_type: \"script\", "
            "server: None, tool: None, input_key: None, id: None, next: None, condition: None, branches: None, "
            "timeout: None }");

  Node full;
  full.cmd = "jq \"x\"\t\n\x01";
  full.args = nlohmann::json::parse(R"({"b": [null, true, 3, -1, 1.5, "s"], "a": {}})");
  full.help_msg = "h";
  full.optional = true;
  full.tee = TeeConfig{"file", "p\\q", "append"};
  full.node_type = "validator";
  full.server = "s";
  full.tool = "t";
  full.input_key = "k";
  full.id = "i";
  full.next = "n";
  full.condition = "c";
  // Branches given here in one key order come out sorted by key, and the args object's keys "b"
  // and "a" likewise appear as "a" then "b".
  full.branches = StringMap{{"default", "fail"}, {"0", "ok"}};
  // The integer 30 is written as 30.0, so timeouts always print in floating-point form.
  full.timeout = 30;
  EXPECT_EQ(debug_text(full),
            "Node { cmd: Some(\"jq \\\"x\\\"\\t\\n\\u{1}\"), "
            "args: Object {\"a\": Object {}, \"b\": Array [Null, Bool(true), Number(3), Number(-1), Number(1.5), "
            "String(\"s\")]}, help_msg: Some(\"h\"), optional: true, "
            "tee: Some(TeeConfig { sink: \"file\", path: \"p\\\\q\", mode: \"append\" }), node_type: \"validator\", "
            "server: Some(\"s\"), tool: Some(\"t\"), input_key: Some(\"k\"), id: Some(\"i\"), next: Some(\"n\"), "
            "condition: Some(\"c\"), branches: Some({\"0\": \"ok\", \"default\": \"fail\"}), timeout: Some(30.0) }");
}

TEST(NodeDebug, ArgsKindsAndTimeouts) {
  struct Case {
    nlohmann::json args;
    std::optional<double> timeout;
    std::string args_text, timeout_text;
  };
  const Case cases[] = {
      {nullptr, 0.25, "args: Null", "timeout: Some(0.25)"},
      {"x", 1.5, "args: String(\"x\")", "timeout: Some(1.5)"},
      {false, std::numeric_limits<double>::infinity(), "args: Bool(false)", "timeout: Some(inf)"},
      {2.0, std::numeric_limits<double>::quiet_NaN(), "args: Number(2.0)", "timeout: Some(NaN)"},
  };
  for (const auto& c : cases) {
    Node node;
    node.args = c.args;
    node.timeout = c.timeout;
    std::string text = debug_text(node);
    // Args sits mid-text, so it is matched as a substring followed by a comma; timeout is the last
    // field, so it is matched at the end, before the closing brace.
    EXPECT_NE(text.find(c.args_text + ", "), std::string::npos) << text;
    EXPECT_TRUE(text.ends_with(c.timeout_text + " }")) << text;
  }
}

}  // namespace
}  // namespace ravlo::config
