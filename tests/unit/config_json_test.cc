/*
 * Checks the JSON config reader through parse_config_json and visit_node_array_json. Errors must
 * match exact messages ending in a line and column, the column being that of the last character
 * read. Records are accepted as objects or as positional arrays. Inside a record a duplicate key
 * fails, unknown keys are skipped and defaults fill missing fields, while in string maps the last
 * duplicate wins. Server entries that cannot be read are dropped instead of failing the config,
 * and very deep nesting fails with a recursion limit error.
 */
#include <gtest/gtest.h>

#include <string>

#include "config/readers.h"

namespace ravlo::config {
namespace {

struct ErrorCase {
  std::string text;
  std::string error;
};

// The parser comes as an auto parameter, so both readers share this helper; the error text must
// match exactly.
void expect_errors(const std::vector<ErrorCase>& cases, auto parse) {
  for (const auto& c : cases) {
    auto result = parse(c.text);
    ASSERT_FALSE(result) << c.text;
    EXPECT_EQ(result.error(), c.error) << c.text;
  }
}

TEST(ConfigJson, DocumentErrorsNameTheFirstProblemAndItsPlace) {
  expect_errors(
      {
          {"", "EOF while parsing a value at line 1 column 0"},
          {"  \n", "EOF while parsing a value at line 2 column 0"},
          {R"("x")", R"(invalid type: string "x", expected struct Config at line 1 column 3)"},
          {R"({} x)", "trailing characters at line 1 column 4"},
          {R"({"pipes": [], "pipes": []})", "duplicate field `pipes` at line 1 column 21"},
          {R"({"version": null})", "invalid type: null, expected a string at line 1 column 16"},
          {R"({"mappings": [{"trigger": "default"}]})", "missing field `pipe` at line 1 column 36"},
          {R"({"mappings": [{}]})", "missing field `trigger` at line 1 column 16"},
          {R"({"mappings": [["default"]]})",
           "invalid length 1, expected struct Mapping with 2 elements at line 1 column 25"},
          {R"({"mappings": [["a", "b", "c"]]})", "trailing characters at line 1 column 26"},
          {R"({"mappings": ["default"]})",
           R"(invalid type: string "default", expected struct Mapping at line 1 column 23)"},
          {R"({"pipes": [{"nodes": []}]})", "missing field `name` at line 1 column 24"},
          {R"({"pipes": [{}]})", "missing field `name` at line 1 column 13"},
          {R"({"pipes": [["p"]]})", "invalid length 4, expected struct Pipe with 6 elements at line 1 column 16"},
          {R"({"pipes": [[]]})", "invalid length 0, expected struct Pipe with 6 elements at line 1 column 13"},
          {R"({"pipes": ["p"]})", R"(invalid type: string "p", expected struct Pipe at line 1 column 14)"},
          {R"({"servers": null})", "invalid type: null, expected a map at line 1 column 16"},
          {R"({"servers": []})", "invalid type: sequence, expected a map at line 1 column 12"},
      },
      parse_config_json);
}

// Each case is one pipe object inside {"pipes": [ ... ]}; only the message is compared here.
TEST(ConfigJson, RecordRulesInsidePipes) {
  struct Case {
    std::string pipe, message;
  };
  // Keys are case sensitive, and a duplicate fails even when the first value was null. Null is
  // refused where a string, boolean or sequence is required, and a timeout must be a number.
  const Case cases[] = {
      {R"({"name": "p"})", "missing field `nodes`"},
      {R"({"name": "p", "Nodes": []})", "missing field `nodes`"},
      {R"({"name": "p", "nodes": [], "name": "q"})", "duplicate field `name`"},
      {R"({"name": "p", "nodes": [], "logging": null, "logging": {}})", "duplicate field `logging`"},
      {R"({"name": "p", "nodes": [], "description": null})", "invalid type: null, expected a string"},
      {R"({"name": "p", "nodes": null})", "invalid type: null, expected a sequence"},
      {R"({"name": "p", "nodes": [], "vars": {"N": 2}})", "invalid type: integer `2`, expected a string"},
      {R"({"name": "p", "nodes": [], "logging": "x"})",
       R"(invalid type: string "x", expected struct PipeLogging)"},
      {R"({"name": "p", "nodes": [], "logging": {"enabled": "true"}})",
       R"(invalid type: string "true", expected a boolean)"},
      {R"({"name": "p", "nodes": [], "logging": {"fields": [1]}})", "invalid type: integer `1`, expected a string"},
      {R"({"name": "p", "nodes": [{"type": null}]})", "invalid type: null, expected a string"},
      {R"({"name": "p", "nodes": [{"optional": null}]})", "invalid type: null, expected a boolean"},
      {R"({"name": "p", "nodes": [{"optional": "true"}]})", R"(invalid type: string "true", expected a boolean)"},
      {R"({"name": "p", "nodes": [{"timeout": "30"}]})", R"(invalid type: string "30", expected f64)"},
      {R"({"name": "p", "nodes": [{"cmd": null, "cmd": "jq"}]})", "duplicate field `cmd`"},
      {R"({"name": "p", "nodes": [{"branches": {"0": 1}}]})", "invalid type: integer `1`, expected a string"},
      {R"({"name": "p", "nodes": [{"tee": {"path": "x"}}]})", "missing field `sink`"},
      {R"({"name": "p", "nodes": [{"tee": {"sink": "file"}}]})", "missing field `path`"},
      {R"({"name": "p", "nodes": [{"tee": {}}]})", "missing field `sink`"},
      {R"({"name": "p", "nodes": [{"tee": ["file"]}]})", "invalid length 1, expected struct TeeConfig with 3 elements"},
      {R"({"name": "p", "nodes": [{"tee": {"sink": "file", "path": "x", "mode": null}}]})",
       "invalid type: null, expected a string"},
      {R"({"name": "p", "nodes": [{}, {}, {"id": 3}]})", "invalid type: integer `3`, expected a string"},
      {R"({"name": "p", "nodes": [], "branch_sequences": {"s": [{"next": false}]}})",
       "invalid type: boolean `false`, expected a string"},
  };
  for (const auto& c : cases) {
    // A valid first pipe puts each case second in the array; only the message prefix is compared,
    // as the column varies.
    auto text = R"({"pipes": [{"name": "ok", "nodes": []}, )" + c.pipe + "]}";
    auto result = parse_config_json(text);
    ASSERT_FALSE(result) << c.pipe;
    EXPECT_TRUE(result.error().starts_with(c.message + " at line 1 column ")) << c.pipe << "\n" << result.error();
  }
}

TEST(ConfigJson, DefaultsAndUnknownKeys) {
  // Padding around {} is allowed; absent fields default to version "1.0" and empty collections.
  auto empty = parse_config_json(" {} ");
  ASSERT_TRUE(empty) << empty.error();
  EXPECT_EQ(empty->version, "1.0");
  EXPECT_EQ(empty->description, "");
  EXPECT_TRUE(empty->pipes.empty() && empty->servers.empty() && empty->mappings.empty());

  // "Version", "Type" and "node_type" are not field names and are skipped, so defaults remain; an
  // empty object and an empty array both give a default node.
  auto config = parse_config_json(R"({"Version": "2", "comment": {"deep": [1, {"x": null}]},
      "pipes": [{"name": "", "nodes": [{}, [], {"Type": "mcp", "node_type": "mcp"}]}]})");
  ASSERT_TRUE(config) << config.error();
  EXPECT_EQ(config->version, "1.0");
  const Pipe& pipe = config->pipes.at(0);
  EXPECT_EQ(pipe.name, "");
  EXPECT_EQ(pipe.description, "");
  EXPECT_FALSE(pipe.logging || pipe.vars || pipe.branch_sequences);
  ASSERT_EQ(pipe.nodes.size(), 3u);
  for (const Node& node : pipe.nodes) {
    // Defaults for a node: type "binary", an empty args array and not optional.
    EXPECT_EQ(node.node_type, "binary");
    EXPECT_EQ(node.args, nlohmann::json::array());
    EXPECT_FALSE(node.optional);
    EXPECT_FALSE(node.cmd || node.tee || node.timeout || node.branches);
  }
}

TEST(ConfigJson, NullsAndValues) {
  // Explicit nulls leave optional fields unset, yet a null args stays JSON null instead of the
  // default empty array. Duplicate keys in branches and vars keep the last value.
  auto config = parse_config_json(R"({"pipes": [
      {"name": "p", "nodes": [
        {"cmd": null, "args": null, "tee": null, "timeout": null},
        {"timeout": 30, "args": [".a", 2, 1.5, {"b": 1, "a": [true]}]},
        {"timeout": 0.25, "branches": {"0": "ok", "default": "fail", "0": "again"}},
        {"tee": ["file", "out.txt"]},
        ["jq", [".a"]]
      ], "vars": {"A": "1", "A": "2"}, "logging": [true], "branch_sequences": null},
      ["q", "", null, null, []]
    ], "mappings": [["default", "standard-distill"]]})");
  ASSERT_TRUE(config) << config.error();
  const auto& nodes = config->pipes.at(0).nodes;
  EXPECT_FALSE(nodes[0].cmd || nodes[0].tee || nodes[0].timeout);
  EXPECT_TRUE(nodes[0].args.is_null());
  EXPECT_EQ(nodes[1].timeout, 30.0);
  // Object keys come out sorted, so "a" precedes "b" though it was written after it.
  EXPECT_EQ(nodes[1].args.dump(), R"([".a",2,1.5,{"a":[true],"b":1}])");
  EXPECT_EQ(nodes[2].timeout, 0.25);
  EXPECT_EQ(nodes[2].branches, (StringMap{{"0", "again"}, {"default", "fail"}}));
  ASSERT_TRUE(nodes[3].tee);
  EXPECT_EQ(nodes[3].tee->sink, "file");
  EXPECT_EQ(nodes[3].tee->path, "out.txt");
  // A tee given positionally gets the mode "append" by default.
  EXPECT_EQ(nodes[3].tee->mode, "append");
  EXPECT_EQ(nodes[4].cmd, "jq");
  EXPECT_EQ(nodes[4].args, nlohmann::json::array({".a"}));
  EXPECT_EQ(config->pipes[0].vars, (StringMap{{"A", "2"}}));
  ASSERT_TRUE(config->pipes[0].logging);
  EXPECT_EQ(config->pipes[0].logging->enabled, true);
  EXPECT_FALSE(config->pipes[0].logging->prefix || config->pipes[0].logging->fields);
  // A positional pipe of five elements is accepted.
  EXPECT_EQ(config->pipes[1].name, "q");
  EXPECT_TRUE(config->pipes[1].nodes.empty());
  ASSERT_EQ(config->mappings.size(), 1u);
  EXPECT_EQ(config->mappings[0].trigger, "default");
  EXPECT_EQ(config->mappings[0].pipe, "standard-distill");
}

TEST(ConfigJson, PositionalConfig) {
  auto config = parse_config_json(R"(["2.0"])");
  ASSERT_TRUE(config) << config.error();
  EXPECT_EQ(config->version, "2.0");
  EXPECT_EQ(config->description, "");
  // An empty array gives the same defaults as an empty object.
  auto empty = parse_config_json("[]");
  ASSERT_TRUE(empty);
  EXPECT_EQ(empty->version, "1.0");
  // Six elements exceed the positional config, so the sixth, the 1 at column 45, is reported as
  // trailing characters.
  auto full = parse_config_json(R"(["v", "d", [], {"s": {"command": "x"}}, [], 1])");
  ASSERT_FALSE(full);
  EXPECT_EQ(full.error(), "trailing characters at line 1 column 45");
}

TEST(ConfigJson, ServerEntriesAreReadLeniently) {
  // Entries whose values fail to read are dropped: _comment, number, mixed, the env and verbose
  // mismatches, and the over-long array. For a repeated name only the last value counts, so
  // "again" is lost and "replaced" kept.
  auto config = parse_config_json(R"({"servers": {
      "_comment": "a note",
      "str": {"command": "srv --flag"},
      "list": {"command": ["srv", "--flag"], "args": ["ignored"], "env": {"K": "v"}},
      "number": {"command": 5},
      "mixed": {"command": ["srv", 1]},
      "remote": {"command": null, "url": "http://x"},
      "env_null": {"command": "x", "env": null},
      "env_number": {"command": "x", "env": {"K": 1}},
      "verbose_str": {"command": "x", "verbose": "yes"},
      "twice": {"command": "first", "command": "second"},
      "array": ["srv", {"K": "v"}, true],
      "long": ["a", {}, null, null, null, null, null, null],
      "again": {"command": "valid"},
      "again": 3,
      "replaced": 3,
      "replaced": {"command": "valid"}
    }})");
  ASSERT_TRUE(config) << config.error();
  const ServerMap& s = config->servers;
  std::vector<std::string> names;
  for (const auto& [name, server] : s) names.push_back(name);
  // The names come back in key order, not in the order written.
  EXPECT_EQ(names, (std::vector<std::string>{"array", "list", "remote", "replaced", "str", "twice"}));
  EXPECT_EQ(s.at("str").command, CommandValue("srv --flag"));
  EXPECT_EQ(s.at("list").command, CommandValue(std::vector<std::string>{"srv", "--flag"}));
  EXPECT_EQ(s.at("list").env, (StringMap{{"K", "v"}}));
  // A null command with a url reads as a server with no command and no env.
  EXPECT_FALSE(s.at("remote").command);
  EXPECT_EQ(s.at("remote").url, "http://x");
  EXPECT_TRUE(s.at("remote").env.empty());
  EXPECT_EQ(s.at("twice").command, CommandValue("second"));
  // In the array form, the object is read as env and the true as verbose.
  EXPECT_EQ(s.at("array").verbose, true);
  EXPECT_EQ(s.at("array").env, (StringMap{{"K", "v"}}));
  EXPECT_FALSE(s.at("array").description || s.at("array").headers);
}

TEST(ConfigJson, AdHocNodeArrays) {
  auto nodes = visit_node_array_json(" [] ");
  ASSERT_TRUE(nodes);
  EXPECT_TRUE(nodes->empty());
  // The fifteenth element of the positional node, the final 1 at column 84, is reported as
  // trailing characters; a non-array top level fails at column 0.
  expect_errors(
      {
          {R"({"cmd": "jq"})", "invalid type: map, expected a sequence at line 1 column 0"},
          {R"([] x)", "trailing characters at line 1 column 4"},
          {R"([{"type": null}])", "invalid type: null, expected a string at line 1 column 14"},
          {R"([["a", [], null, false, null, "t", null, null, null, null, null, null, null, null, 1]])",
           "trailing characters at line 1 column 84"},
      },
      visit_node_array_json);
}

TEST(ConfigJson, HugeAndDeepInputs) {
  // A 10 MiB string value is read whole.
  std::string big(10 * 1024 * 1024, 'x');
  auto config = parse_config_json(R"({"description": ")" + big + R"("})");
  ASSERT_TRUE(config);
  EXPECT_EQ(config->description.size(), big.size());

  // 100,000 empty objects give as many default nodes.
  std::string many = "[";
  for (int i = 0; i < 100000; ++i) many += i ? ",{}" : "{}";
  auto nodes = visit_node_array_json(many + "]");
  ASSERT_TRUE(nodes);
  EXPECT_EQ(nodes->size(), 100000u);

  // Nesting beyond the reader's limit fails cleanly wherever it sits.
  std::string deep = std::string(100000, '[') + std::string(100000, ']');
  // Deep nesting in free-form args fails with the recursion error instead of parsing.
  auto in_args = visit_node_array_json(R"([{"args": )" + deep + "}]");
  ASSERT_FALSE(in_args);
  EXPECT_TRUE(in_args.error().starts_with("recursion limit exceeded")) << in_args.error();
  // The same holds inside a server entry and inside an unknown key that is otherwise skipped, so
  // skipped values are depth-limited too.
  for (std::string key : {"servers", "comment"}) {
    auto config = parse_config_json(R"({")" + key + R"(": {"s": )" + deep + "}}");
    ASSERT_FALSE(config) << key;
    EXPECT_TRUE(config.error().starts_with("recursion limit exceeded")) << config.error();
  }
}

}  // namespace
}  // namespace ravlo::config
