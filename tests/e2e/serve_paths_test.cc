// The file tools of `ravlo serve` read only below the authorised roots, whatever the spelling
// of the path: dot-dot, links, sibling prefixes, relative paths, letter case, NUL bytes; roots
// from the environment, from initialize, or the working directory when there are none.
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <nlohmann/json.hpp>

#include "support/serve_box.h"

namespace ravlo::test {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

// D/proj is the server's working directory (a project with `.git` and a cat pipe); beside it
// folders that may or may not be roots, a secret, and links out of and into D/work.
struct PathBox : ServeBox {
  // Built from the canonical form of the box folder, so roots, link targets and checked paths
  // share one spelling with no links left in it; the denial texts echo each path exactly as sent,
  // so they are built from this same string.
  std::string d = fs::canonical(dir.path()).string();
  PathBox() {
    // Making proj/.git also makes proj itself, the server's working directory in every test here.
    fs::create_directories(path("proj/.git"));
    dir.write("proj/pipes.json",
              R"({"pipes": [{"name": "standard-distill", "nodes": [{"cmd": "cat"}]}]})");
    // Every text differs, so the reply tells which file was read: "capital a\n" from A/f.txt
    // against "a\n" from a/f.txt shows whether letter case was folded, and "x colon y\n" against
    // "x\n" shows whether a root list was split inside its quotes.
    for (const auto& [file, text] : std::vector<std::pair<std::string, std::string>>{
             {"proj/cwd.txt", "cwd\n"},
             {"work/a.txt", "inside\n"},
             {"work/sub/b.txt", "deep\n"},
             {"workspace/a.txt", "sibling\n"},
             {"secret.txt", "secret\n"},
             {"My Project/c.txt", "spaced\n"},
             {"A/f.txt", "capital a\n"},
             {"a/f.txt", "a\n"},
             {"b/f.txt", "b\n"},
             {"x/f.txt", "x\n"},
             {"x:y/f.txt", "x colon y\n"},
         })
      dir.write(file, text);
    // Link targets are absolute: out leads to the secret beside the root, and outdir to the whole
    // box folder, so D/work/outdir/secret.txt reaches the secret through a folder link.
    fs::create_symlink(d + "/secret.txt", d + "/work/out");
    fs::create_symlink(d, d + "/work/outdir");
    // in stays inside work, while worklink names work from outside it, so D/worklink/a.txt lies
    // inside the root only once its link is resolved.
    fs::create_symlink(d + "/work/a.txt", d + "/work/in");
    fs::create_symlink(d + "/work", d + "/worklink");
  }
  // Relative paths such as "cwd.txt" and "../secret.txt" resolve against D/proj, which also serves
  // as the root when none is named; each extra entry overwrites a same-named entry of serve()'s
  // environment.
  Invocation serve_in_proj(const Environment& extra) const {
    Invocation call = serve();
    call.cwd = d + "/proj";
    for (const auto& [name, value] : extra) call.env[name] = value;
    return call;
  }
};

// A relative path stays relative in the text: "../secret.txt" is denied as "../secret.txt", not as
// its resolved form.
std::string denied(const std::string& path) {
  return "Error reading file: Access denied for path: " + path +
         ". The path must be within the authorized workspace roots.\n";
}

struct Check {
  std::string path;
  std::string content;  // empty: denied
};

struct Scenario {
  const char* name;
  // Added to the server's environment; an empty one names no PIPE_AUTHORIZED_ROOT.
  Environment env;
  std::vector<json> initialize;  // params of initialize requests sent without id
  std::vector<Check> checks;
};

TEST(ServePaths, ReadsOnlyBelowTheRoots) {
  PathBox box;
  const std::string& d = box.d;
  // d begins with a slash, so uri("/work") gives three slashes in a row after "file:" and then the
  // absolute path.
  auto uri = [&](const std::string& rest) { return "file://" + d + rest; };
  // The quoted-entry value is D/a, then "D/x:y" in quotes, then D/b/, which makes three roots: the
  // colon inside the quotes stays part of the name, D/b/f.txt is readable despite the trailing
  // slash, and D/x is no root even though D/x:y begins with it. In the initialize list "%41"
  // decodes to "A", so D/A becomes a root and D/a does not.
  const Scenario scenarios[] = {
      {"root from the environment",
       {{"PIPE_AUTHORIZED_ROOT", d + "/work"}},
       {},
       {
           {d + "/work/a.txt", "inside\n"},
           {d + "/work/./sub/../a.txt", "inside\n"},
           {d + "/work/sub/b.txt", "deep\n"},
           {d + "/work/in", "inside\n"},         // a link that stays inside
           {d + "/worklink/a.txt", "inside\n"},  // a link to the root is the root
           {"../work/a.txt", "inside\n"},        // relative to the working directory
           {d + "/workspace/a.txt", ""},         // shares the root's prefix only
           {d + "/work/../secret.txt", ""},
           {d + "/work/sub/../../secret.txt", ""},
           {d + "/work/out", ""},  // a link out of the root
           {d + "/work/outdir/secret.txt", ""},
           {"../secret.txt", ""},
           {"../work/../secret.txt", ""},
           {"cwd.txt", ""},  // the working directory is no root once a root is named
           {d + "/WORK/a.txt", ""},  // letter case counts
           {"/etc/passwd", ""},
       }},
      {"root list with a quoted entry",
       {{"PIPE_AUTHORIZED_ROOT", d + "/a:\"" + d + "/x:y\":" + d + "/b/"}},
       {},
       {
           {d + "/a/f.txt", "a\n"},
           {d + "/x:y/f.txt", "x colon y\n"},
           {d + "/b/f.txt", "b\n"},
           {d + "/x/f.txt", ""},
           {d + "/A/f.txt", ""},
           {"cwd.txt", ""},
       }},
      {"an empty entry stands for the working directory",
       {{"PIPE_AUTHORIZED_ROOT", d + "/a:"}},
       {},
       {{"cwd.txt", "cwd\n"}, {d + "/a/f.txt", "a\n"}, {d + "/b/f.txt", ""}}},
      {"working directory without roots",
       {},
       {},
       {{"cwd.txt", "cwd\n"}, {d + "/proj/cwd.txt", "cwd\n"}, {d + "/work/a.txt", ""},
        {"../secret.txt", ""}}},
      {"roots from initialize",
       {},
       {{{"workspaceFolders", json::array({{{"uri", uri("/work")}}, {{"uri", uri("/%41")}}})}},
        {{"rootUri", uri("/My%20Project")}},
        {{"rootPath", d + "/b"}},
        {{"workspaceFolders", json::array({{{"uri", uri("/work")}}})}}},  // again: nothing new
       {
           {d + "/work/a.txt", "inside\n"},
           {d + "/A/f.txt", "capital a\n"},
           {d + "/My Project/c.txt", "spaced\n"},
           {d + "/b/f.txt", "b\n"},
           {d + "/My%20Project/c.txt", ""},  // paths are not decoded, only root URIs
           {d + "/a/f.txt", ""},
           {d + "/workspace/a.txt", ""},
           {"cwd.txt", ""},
           {d + "/proj/cwd.txt", ""},
       }},
      {"unusable root URIs are skipped",
       {},
       {{{"workspaceFolders",
          json::array({{{"uri", "FILE://" + d + "/work"}},
                       {{"uri", "file:" + d + "/work"}},
                       {{"uri", uri("/work%2")}},
                       {{"uri", uri("/wo%zzrk")}},
                       {{"uri", "http://" + d + "/work"}},
                       {{"uri", 5}},
                       "file:///"})},
         {"rootUri", 7},
         {"rootPath", nullptr}}},
       {{d + "/work/a.txt", ""}, {"cwd.txt", "cwd\n"}}},
      {"environment and client roots together",
       {{"PIPE_AUTHORIZED_ROOT", d + "/a"}},
       {{{"rootUri", uri("/b")}}},
       {{d + "/a/f.txt", "a\n"}, {d + "/b/f.txt", "b\n"}, {d + "/x/f.txt", ""}, {"cwd.txt", ""}}},
  };
  for (const Scenario& s : scenarios) {
    SCOPED_TRACE(s.name);
    // A new server for each scenario, so roots given to one never reach the next.
    ServeSession server(box.serve_in_proj(s.env));
    // Sent without id, initialize draws no reply, so the only lines read afterwards are tool
    // answers; the roots must already count for the first check.
    for (const json& params : s.initialize) server.send(rpc(std::nullopt, "initialize", params) + "\n");
    for (const Check& c : s.checks) {
      SCOPED_TRACE(c.path);
      ToolAnswer answer = answer_tool(server, "pipe_read_file", {{"path", c.path}});
      // A refusal must echo the path and set is_error, while an allowed read returns the file's
      // text alone with is_error false.
      EXPECT_EQ(answer.text, c.content.empty() ? denied(c.path) : c.content);
      EXPECT_EQ(answer.is_error, c.content.empty());
    }
    EXPECT_EQ(server.finish(), 0);
  }
}

TEST(ServePaths, InitializeWithIdAnswersAndKeepsEveryRootItWasGiven) {
  PathBox box;
  ServeSession server(box.serve_in_proj({}));
  const std::string first = server.request(
      rpc(1, "initialize", json{{"rootUri", "file://" + box.d + "/a"}, {"capabilities", {}}}));
  // Keys come out in byte order, so capabilities is the first member of result and the rest of the
  // answer need not be matched.
  EXPECT_TRUE(first.starts_with(R"({"id":1,"jsonrpc":"2.0","result":{"capabilities")")) << first;
  // Its reply goes unchecked; what counts is that D/b is added while D/a, from the first call,
  // stays a root.
  server.request(rpc(2, "initialize", json{{"rootUri", "file://" + box.d + "/b"}}));
  EXPECT_EQ(call_tool(server, "pipe_read_file", {{"path", box.d + "/a/f.txt"}}), "a\n");
  EXPECT_EQ(call_tool(server, "pipe_read_file", {{"path", box.d + "/b/f.txt"}}), "b\n");
  EXPECT_EQ(server.finish(), 0);
}

TEST(ServePaths, AnalyzeFileIsCheckedTheSameWay) {
  PathBox box;
  ServeSession server(box.serve_in_proj({{"PIPE_AUTHORIZED_ROOT", box.d + "/work"}}));
  const std::string root = box.d + "/work";
  // The root folder itself may be analyzed, and the answer names it by its last component.
  EXPECT_TRUE(call_tool(server, "pipe_analyze_file", {{"path", root}}).starts_with("File: work\n"));
  // 7 bytes is the length of "inside\n".
  EXPECT_EQ(call_tool(server, "pipe_analyze_file", {{"path", root + "/a.txt"}}),
            "File: a.txt\nSize: 7 bytes\nRecommendation: Use pipe_read_file with "
            "pipe_name='standard-distill'.");
  // Three ways out: a sibling sharing the root's prefix, a link out of the root, and "..".
  for (const std::string& outside :
       {box.d + "/workspace/a.txt", root + "/out", root + "/../secret.txt"})
    EXPECT_EQ(call_tool_error(server, "pipe_analyze_file", {{"path", outside}}),
              "Error analyzing file: Access denied for path: " + outside +
                  ". The path must be within the authorized workspace roots.\n");
  EXPECT_EQ(server.finish(), 0);
  // No event is expected: neither the analyses nor the refusals record one.
  EXPECT_EQ(box.ledger(), "");
}

// A pipe an agent sends writes its tee copies only inside the roots, by the check the file
// tools make: elsewhere (by name, through a link or by "..") the copy is left out and said so.
TEST(ServePaths, TeeCopiesOfADynamicPipeStayInsideTheRoots) {
  PathBox box;
  ServeSession server(box.serve_in_proj({{"PIPE_AUTHORIZED_ROOT", box.d + "/work"}}));
  const std::string root = box.d + "/work";
  // A runtime string, which is why fmt::runtime is needed below; {} takes the tee path as written.
  const std::string left_out = "ravlo: tee copy of sleep left out: Access denied for path: {}. "
                               "The path must be within the authorized workspace roots.\n";
  std::string said;
  // The first three targets leave the root by name, through the outdir link, and by "..". work/sub
  // already exists, so the fourth stays inside.
  for (const std::string& tee : {box.d + "/copy.txt", root + "/outdir/copy2.txt",
                                 root + "/../copy3.txt", root + "/sub/copy.txt"}) {
    SCOPED_TRACE(tee);
    // sleep 0 writes nothing, so the tool's text is empty in every case; only the copy on disk or
    // the line on standard error tells the outcomes apart.
    const json nodes = json::array(
        {{{"cmd", "sleep"}, {"args", {"0"}}, {"tee", {{"sink", "file"}, {"path", tee}}}}});
    EXPECT_EQ(call_tool(server, "pipe_run_dynamic",
                        {{"nodes_json", nodes.dump()}, {"input_text", "text"}}),
              "");
    const bool inside = tee == root + "/sub/copy.txt";
    EXPECT_EQ(fs::exists(tee), inside);
    if (!inside) said += fmt::format(fmt::runtime(left_out), tee);
  }
  // These are where the link and ".." targets resolve: D/work/outdir/copy2.txt lands at
  // D/copy2.txt and D/work/../copy3.txt at D/copy3.txt.
  for (const char* outside : {"copy.txt", "copy2.txt", "copy3.txt"})
    EXPECT_FALSE(fs::exists(box.d + "/" + outside)) << outside;
  EXPECT_EQ(server.finish(), 0);
  // Read after finish, standard error must hold exactly the three left-out lines, in call order,
  // and nothing for the copy inside.
  EXPECT_EQ(server.err(), said);
}

TEST(ServePaths, PathWithANulByteIsRefusedNotCutShort) {
  PathBox box;
  ServeSession server(box.serve_in_proj({{"PIPE_AUTHORIZED_ROOT", box.d + "/work"}}));
  const std::string nul(1, '\0');
  const std::string root = box.d + "/work";
  // Cut at the NUL, these would read a.txt, climb out to the secret, read the secret file, or
  // leave an empty path; the third also holds a path under the root after its NUL.
  for (const std::string& path : {root + "/a.txt" + nul, root + "/a.txt" + nul + "/../../secret.txt",
                                  box.d + "/secret.txt" + nul + root, nul + root + "/a.txt"}) {
    SCOPED_TRACE(json(path).dump());
    std::string read = call_tool_error(server, "pipe_read_file", {{"path", path}});
    EXPECT_TRUE(read.starts_with("Error reading file: ")) << read;
    // The text of neither file may appear in the error.
    EXPECT_EQ(read.find("inside\n"), std::string::npos) << read;
    EXPECT_EQ(read.find("secret\n"), std::string::npos) << read;
    std::string analysis = call_tool_error(server, "pipe_analyze_file", {{"path", path}});
    EXPECT_TRUE(analysis.starts_with("Error analyzing file: ")) << analysis;
  }
  EXPECT_EQ(server.finish(), 0);
  EXPECT_EQ(box.ledger(), "");  // no pipe ran over any of them
}

}  // namespace
}  // namespace ravlo::test
