/*
 * Checks that the TOML reader yields the same config records and the same error messages as the
 * JSON reader, and pins the layout of its error reports. A TOML error is a report whose first line
 * gives line and column. Below it come a gutter, the offending source line, a row of marks under
 * the span, and the message as the last line. Other tests cover conversion of untyped values such
 * as dates and infinities, positional array forms, and very deep or very large documents. The last
 * test covers find_deep_key, which flags a key path with more dots than a given limit.
 */
#include <gtest/gtest.h>

#include <string>

#include "config/readers.h"
#include "config/toml_depth.h"

namespace ravlo::config {
namespace {

// Concatenates times copies of part; a zero or negative count gives an empty string.
std::string repeat(std::string_view part, int times) {
  std::string out;
  for (int i = 0; i < times; ++i) out += part;
  return out;
}

// Strips one trailing newline, then returns what follows the last remaining one. With no newline
// left, rfind gives npos and npos + 1 wraps to 0, so the whole text is returned. For the text a,
// newline, b, newline, the result is b.
std::string last_line(const std::string& report) {
  std::string text = report.ends_with('\n') ? report.substr(0, report.size() - 1) : report;
  return text.substr(text.rfind('\n') + 1);
}

// The same document in both syntaxes fails with the same message (each with its own place).
TEST(ConfigToml, SameErrorsAsJson) {
  struct Case {
    std::string json, toml, message;
  };
  // Messages cover wrong scalar types, missing fields, positional arrays of the wrong length, and
  // a list of servers where a map is required, which the TOML [[servers]] form produces too.
  const Case cases[] = {
      {R"({"version": 5})", "version = 5", "invalid type: integer `5`, expected a string"},
      {R"({"pipes": "p"})", R"(pipes = "p")", R"(invalid type: string "p", expected a sequence)"},
      {R"({"mappings": [{"trigger": "default"}]})", "[[mappings]]\ntrigger = \"default\"", "missing field `pipe`"},
      {R"({"mappings": [{}]})", "mappings = [{}]", "missing field `trigger`"},
      {R"({"mappings": [["default"]]})", R"(mappings = [["default"]])",
       "invalid length 1, expected struct Mapping with 2 elements"},
      {R"({"mappings": ["default"]})", R"(mappings = ["default"])",
       R"(invalid type: string "default", expected struct Mapping)"},
      {R"({"pipes": [{"name": "p"}]})", "[[pipes]]\nname = \"p\"", "missing field `nodes`"},
      {R"({"pipes": [{}]})", "[[pipes]]", "missing field `name`"},
      {R"({"pipes": [["p", ""]]})", R"(pipes = [["p", ""]])", "invalid length 4, expected struct Pipe with 6 elements"},
      {R"({"pipes": [{"name": "p", "nodes": [], "vars": {"N": 2}}]})",
       "[[pipes]]\nname = \"p\"\nnodes = []\nvars = { N = 2 }", "invalid type: integer `2`, expected a string"},
      {R"({"pipes": [{"name": "p", "nodes": [], "logging": "x"}]})",
       "[[pipes]]\nname = \"p\"\nnodes = []\nlogging = \"x\"", R"(invalid type: string "x", expected struct PipeLogging)"},
      {R"({"pipes": [{"name": "p", "nodes": [], "logging": {"enabled": "true"}}]})",
       "[[pipes]]\nname = \"p\"\nnodes = []\nlogging.enabled = \"true\"",
       R"(invalid type: string "true", expected a boolean)"},
      {R"({"pipes": [{"name": "p", "nodes": [], "logging": {"fields": ["a", 1]}}]})",
       "[[pipes]]\nname = \"p\"\nnodes = []\n[pipes.logging]\nfields = [\"a\", 1]",
       "invalid type: integer `1`, expected a string"},
      {R"({"pipes": [{"name": "p", "nodes": [{"optional": "true"}]}]})",
       "[[pipes]]\nname = \"p\"\n[[pipes.nodes]]\noptional = \"true\"", R"(invalid type: string "true", expected a boolean)"},
      {R"({"pipes": [{"name": "p", "nodes": [{"timeout": "30"}]}]})",
       "[[pipes]]\nname = \"p\"\n[[pipes.nodes]]\ntimeout = \"30\"", R"(invalid type: string "30", expected f64)"},
      {R"({"pipes": [{"name": "p", "nodes": [{"branches": {"0": 1}}]}]})",
       "[[pipes]]\nname = \"p\"\n[[pipes.nodes]]\nbranches = { \"0\" = 1 }", "invalid type: integer `1`, expected a string"},
      {R"({"pipes": [{"name": "p", "nodes": [{"tee": {"path": "x"}}]}]})",
       "[[pipes]]\nname = \"p\"\n[[pipes.nodes]]\ntee = { path = \"x\" }", "missing field `sink`"},
      {R"({"pipes": [{"name": "p", "nodes": [{"tee": ["file"]}]}]})",
       "[[pipes]]\nname = \"p\"\n[[pipes.nodes]]\ntee = [\"file\"]",
       "invalid length 1, expected struct TeeConfig with 3 elements"},
      {R"({"pipes": [{"name": "p", "nodes": [{"tee": 1.5}]}]})",
       "[[pipes]]\nname = \"p\"\n[[pipes.nodes]]\ntee = 1.5", "invalid type: floating point `1.5`, expected struct TeeConfig"},
      {R"({"pipes": [{"name": "a", "nodes": []}, {"name": "b", "nodes": [{}, {}, {"cmd": true}]}]})",
       "[[pipes]]\nname = \"a\"\nnodes = []\n[[pipes]]\nname = \"b\"\nnodes = [{}, {}, { cmd = true }]",
       "invalid type: boolean `true`, expected a string"},
      {R"({"servers": []})", "[[servers]]\ncommand = \"x\"", "invalid type: sequence, expected a map"},
  };
  for (const auto& c : cases) {
    auto json = parse_config_json(c.json);
    auto toml = parse_config_toml(c.toml);
    ASSERT_FALSE(json) << c.json;
    ASSERT_FALSE(toml) << c.toml;
    // JSON puts the place after the message; TOML puts it in the report header and ends with the
    // message as its last line.
    EXPECT_TRUE(json.error().starts_with(c.message + " at line ")) << json.error();
    EXPECT_TRUE(toml.error().starts_with("TOML parse error at line ")) << toml.error();
    EXPECT_EQ(last_line(toml.error()), c.message) << toml.error();
  }
}

TEST(ConfigToml, SameRecordsAsJson) {
  struct Case {
    std::string json, toml;
  };
  // Pairs include extra keys, a key differing only in case, positional forms beside table forms,
  // and servers whose command is a number or a list; each must give identical records in both
  // syntaxes.
  const Case cases[] = {
      {"{}", ""},
      {R"({"Version": "x", "version": "2", "description": "d"})", "Version = \"x\"\nversion = \"2\"\ndescription = \"d\""},
      {R"({"mappings": [["default", "standard-distill"], {"trigger": "size:>9", "pipe": "p", "x": 1}]})",
       R"(mappings = [["default", "standard-distill"], { trigger = "size:>9", pipe = "p", x = 1 }])"},
      {R"({"pipes": [{"name": "p", "description": "d", "vars": {"A": "1"}, "logging": {"enabled": false,
            "fields": ["node"]}, "nodes": [{"cmd": "jq", "args": [".a", 3], "type": "validator",
            "branches": {"0": "ok"}, "timeout": 5, "tee": {"sink": "file", "path": "t.log"}}],
            "branch_sequences": {"fix": [{"cmd": "fix"}]}}]})",
       R"([[pipes]]
name = "p"
description = "d"
vars = { A = "1" }
logging = { enabled = false, fields = ["node"] }
[[pipes.nodes]]
cmd = "jq"
args = [".a", 3]
type = "validator"
branches = { "0" = "ok" }
timeout = 5
tee = { sink = "file", path = "t.log" }
[pipes.branch_sequences]
fix = [{ cmd = "fix" }]
)"},
      {R"({"pipes": [["p", "", [true], {}, [["jq"], []]]]})", R"(pipes = [["p", "", [true], {}, [["jq"], []]]])"},
      {R"({"servers": {"local": {"command": "srv", "env": {"K": "v"}, "args": [1]}, "bad": {"command": 1},
            "list": {"command": ["a", "b"], "verbose": true}}})",
       R"([servers.local]
command = "srv"
args = [1]
[servers.local.env]
K = "v"
[servers.bad]
command = 1
[servers.list]
command = ["a", "b"]
verbose = true
)"},
  };
  for (const auto& c : cases) {
    auto json = parse_config_json(c.json);
    auto toml = parse_config_toml(c.toml);
    ASSERT_TRUE(json) << json.error();
    ASSERT_TRUE(toml) << toml.error();
    // Compares the whole Config, so any field that either reader fills differently fails here.
    EXPECT_TRUE(*json == *toml) << c.toml;
  }
}

TEST(ConfigToml, ReportLayout) {
  struct Case {
    std::string toml, report;
  };
  const Case cases[] = {
      {"version = 5",
       "TOML parse error at line 1, column 11\n"
       "  |\n"
       "1 | version = 5\n"
       "  |           ^\n"
       "invalid type: integer `5`, expected a string\n"},
      {"[[pipes]]\nname = \"p\"\n",
       "TOML parse error at line 1, column 1\n"
       "  |\n"
       "1 | [[pipes]]\n"
       "  | ^^^^^^^^^\n"
       "missing field `nodes`\n"},
      {R"(mappings = [["default"]])",
       "TOML parse error at line 1, column 13\n"
       "  |\n"
       "1 | mappings = [[\"default\"]]\n"
       "  |             ^^^^^^^^^^^\n"
       "invalid length 1, expected struct Mapping with 2 elements\n"},
      {"# 1\n# 2\n# 3\n# 4\n# 5\n# 6\n# 7\n# 8\n# 9\nversion = \"x\"\ndescription = [1,\n  2]\r\n",
       "TOML parse error at line 11, column 15\n"
       "   |\n"
       "11 | description = [1,\n"
       "   |               ^^^\n"
       "invalid type: sequence, expected a string\n"},
      // Columns count characters, not bytes.
      {"pipes = [{ name = \"\xC3\xA9\", nodes = 5 }]",
       "TOML parse error at line 1, column 32\n"
       "  |\n"
       "1 | pipes = [{ name = \"\xC3\xA9\", nodes = 5 }]\n"
       "  |                                ^\n"
       "invalid type: integer `5`, expected a sequence\n"},
      // The line shown escapes its control characters, the marks stay under what they mark.
      {"version = \"1\"\x1b[2K\rdescription = 1",
       "TOML parse error at line 1, column 14\n"
       "  |\n"
       "1 | version = \"1\"\\x1b[2K\\rdescription = 1\n"
       "  |              ^^^^\n"
       "Error while parsing key-value pair: expected a comment or whitespace, saw '\\u001B'\n"},
      // Keys are read in the order written, not the tree's sorted order.
      {"[[pipes]]\nnodes = \"x\"\nname = 5\n",
       "TOML parse error at line 2, column 9\n"
       "  |\n"
       "2 | nodes = \"x\"\n"
       "  |         ^^^\n"
       "invalid type: string \"x\", expected a sequence\n"},
  };
  // Reports must match byte for byte, including the newline after the message.
  for (const auto& c : cases) {
    auto result = parse_config_toml(c.toml);
    ASSERT_FALSE(result) << c.toml;
    EXPECT_EQ(result.error(), c.report);
  }
}

TEST(ConfigToml, SyntaxErrorsAreReportedWithTheirPlace) {
  // A repeated key, a repeated field inside one table and an unclosed array are rejected by TOML
  // syntax itself. They still get the header, a gutter line and a final newline.
  for (std::string text : {"a = 1\na = 2\n", "[[pipes]]\nname = \"a\"\nname = \"b\"\n", "x = [1,\n"}) {
    auto result = parse_config_toml(text);
    ASSERT_FALSE(result) << text;
    EXPECT_TRUE(result.error().starts_with("TOML parse error at line ")) << result.error();
    EXPECT_TRUE(result.error().find("\n  | ") != std::string::npos) << result.error();
    EXPECT_TRUE(result.error().ends_with("\n")) << result.error();
  }
}

TEST(ConfigToml, AnyValueConversion) {
  // Node args accept any TOML value: inf, -inf and nan become null, a dotted key becomes nested
  // objects, and the dump lists keys in sorted order. Dates and times become objects that hold
  // their text under one fixed key. A space separator becomes T and a +00:00 offset becomes Z, as
  // the expected list shows.
  auto config = parse_config_toml(R"([[pipes]]
name = "p"
[[pipes.nodes]]
args = { n = 3, x = 1.5, neg = -2, on = true, list = [inf, -inf, nan, "s"], deep.er = 1 }
[[pipes.nodes]]
args = [1979-05-27, 07:32:00, 07:32:00.500, 1979-05-27T07:32:00, 1979-05-27T07:32:00Z,
        1979-05-27 00:32:00.999999-07:00, 1979-05-27T07:32:00+00:00, 1979-05-27T07:32:00.120+05:30]
[[pipes.nodes]]
timeout = 5
[[pipes.nodes]]
timeout = inf
)");
  ASSERT_TRUE(config) << config.error();
  const auto& nodes = config->pipes.at(0).nodes;
  EXPECT_EQ(nodes[0].args.dump(),
            R"({"deep":{"er":1},"list":[null,null,null,"s"],"n":3,"neg":-2,"on":true,"x":1.5})");
  std::vector<std::string> dates;
  // at() throws if an element lacks the key, so each of the eight values must have become such an
  // object.
  for (const auto& d : nodes[1].args) dates.push_back(d.at("$__toml_private_datetime"));
  EXPECT_EQ(dates, (std::vector<std::string>{"1979-05-27", "07:32:00", "07:32:00.500", "1979-05-27T07:32:00",
                                             "1979-05-27T07:32:00Z", "1979-05-27T00:32:00.999999-07:00",
                                             "1979-05-27T07:32:00Z", "1979-05-27T07:32:00.120+05:30"}));
  // timeout takes an integer as a floating value and also accepts inf.
  EXPECT_EQ(nodes[2].timeout, 5.0);
  EXPECT_EQ(nodes[3].timeout, std::numeric_limits<double>::infinity());
}

TEST(ConfigToml, PositionalFormIgnoresExtraElements) {
  // The mapping array has one element beyond trigger and pipe, and the node array has sixteen. By
  // position, index 0 is cmd, 3 is optional, 4 is the tee whose fourth element is dropped, 11 is
  // condition and 13 is timeout.
  auto config = parse_config_toml(R"(
mappings = [["default", "p", "extra"]]
[[pipes]]
name = "p"
nodes = [["jq", [".a"], "h", true, ["file", "t", "w", "x"], "t", "s", "tool", "k", "id", "n", "c", {}, 2.5, "x", 1]]
)");
  ASSERT_TRUE(config) << config.error();
  EXPECT_EQ(config->mappings.at(0).pipe, "p");
  const Node& node = config->pipes.at(0).nodes.at(0);
  EXPECT_EQ(node.cmd, "jq");
  EXPECT_TRUE(node.optional);
  EXPECT_EQ(node.tee, (TeeConfig{"file", "t", "w"}));
  EXPECT_EQ(node.condition, "c");
  EXPECT_EQ(node.timeout, 2.5);
}

TEST(ConfigToml, DeepAndLargeDocuments) {
  // Each dotted key or table header has 100000 parts.
  std::string dotted = "args" + repeat(".a", 100000), header = "[pipes" + repeat(".a", 100000);
  struct Case {
    std::string text, message;
  };
  // Dotted keys and headers fail with kDeepKeyMessage. Nesting 300 arrays or inline tables also
  // fails with a placed report, but its message is not pinned.
  const Case deep[] = {
      {"[[pipes]]\nname = \"p\"\n[[pipes.nodes]]\n" + dotted + " = 1\n", std::string(kDeepKeyMessage)},
      {header + "]\n", std::string(kDeepKeyMessage)},
      {"args = " + std::string(300, '[') + std::string(300, ']'), ""},
      {"args = " + repeat("{ a = ", 300) + "1" + std::string(300, '}'), ""},
  };
  for (const auto& c : deep) {
    auto result = parse_config_toml(c.text);
    ASSERT_FALSE(result) << c.text.substr(0, 40);
    EXPECT_TRUE(result.error().starts_with("TOML parse error at line ")) << result.error().substr(0, 200);
    if (!c.message.empty()) {
      EXPECT_EQ(last_line(result.error()), c.message);
    }
  }

  // Size alone is accepted, unlike depth: a 10 MiB string and 100000 sibling nodes both parse.
  std::string big(10 * 1024 * 1024, 'x');
  auto config = parse_config_toml("description = \"" + big + "\"");
  ASSERT_TRUE(config);
  EXPECT_EQ(config->description.size(), big.size());

  auto nodes = parse_config_toml("[[pipes]]\nname = \"p\"\nnodes = [" + repeat("{},", 100000) + "]\n");
  ASSERT_TRUE(nodes) << nodes.error().substr(0, 200);
  EXPECT_EQ(nodes->pipes.at(0).nodes.size(), 100000u);
}

TEST(TomlDepth, CountsOnlyKeyDots) {
  std::string dots(1000, '.');
  // Dots in strings, comments and numbers are not key components.
  const std::string fine[] = {
      "a = \"" + dots + "\"\n",
      "a = '" + dots + "'\n",
      "a = \"\"\"\n" + dots + "\\\"\"\"\n" + dots + "\"\"\"\nb = 1\n",
      "a = '''" + dots + "''''\n",
      "# " + dots + "\n",
      "x = [" + std::string(2000, '1').replace(1, 0, ".") + "]\n",
      "x = [1.5, 2.5, 3.5, 4.5]\n[t]\n\"a.b\".c = 1\n",
  };
  // Even with 1000 dots inside strings or comments, none is flagged at a limit of 4. The same
  // holds for multi-line strings with an escaped quote or a fourth closing quote, a single long
  // float, and a quoted key holding a dot.
  for (const auto& text : fine) EXPECT_FALSE(find_deep_key(text, 4)) << text.substr(0, 40);

  // Depth adds up across the header, dotted keys and enclosing inline tables.
  EXPECT_FALSE(find_deep_key("[a.b]\nc.d = 1\n", 4));
  EXPECT_TRUE(find_deep_key("[a.b.c]\nd.e.f.g = 1\n", 4));
  // Dots add up across nested inline tables: two, then two, then one make five.
  EXPECT_TRUE(find_deep_key("a.b.c = { d.e.f = { g.h = 1 } }\n", 4));
  // Sibling keys in one inline table do not add together, and a new [[t.u]] header starts the
  // count again, so no path here has more than three dots.
  EXPECT_FALSE(find_deep_key("a.b = { c.d.e = 1, f.g.h = 2 }\n[[t.u]]\nx.y.z = 1\n", 4));
  auto at = find_deep_key("ok = 1\nx = [{ a.b = 1 }, { c.d.e.f.g.h = 2 }]\n", 4);
  ASSERT_TRUE(at);
  EXPECT_EQ(at->line, 2u);
  EXPECT_EQ(at->column, 30u);
}

}  // namespace
}  // namespace ravlo::config
