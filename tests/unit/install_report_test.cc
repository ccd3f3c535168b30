/*
 * Checks that render_install_report turns a JSON report into Markdown. The output is a fixed
 * heading, a status line for each component present, a node resolution section, an optional update
 * note and a closing verdict. Missing members, members of the wrong type, and reports that are not
 * objects must still render as text instead of failing.
 */
#include <gtest/gtest.h>

#include "onboarding/install_report.h"

namespace ravlo::onboarding {
namespace {

using nlohmann::json;

// The three constants are the fixed heading and the two possible closing lines. Every expected
// text is built from them.
const std::string kHead = "## Morvane Installation Report\n\n";
const std::string kPass = "\n**Overall: ✔️ All systems operational.**";
const std::string kFail = "\n**Overall: ❌ Action required ➔ see items above.**";

// A report with all members shows the layout. A node without resolved falls back to "not found in
// PATH", and the update warning sits between the nodes and the verdict.
TEST(RenderInstallReport, FullReport) {
  json report = json::parse(R"({
    "morvane": {"ok": true, "detail": "version 0.5.10"},
    "pipes_config": {"ok": true, "path": "/p/pipes.json", "detail": "valid JSON, 2 pipes"},
    "quillon": {"ok": true, "version": "quillon-cli 2.1", "path": "/bin/quillon-cli"},
    "nodes": [{"ok": true, "cmd": "jq", "resolved": "/bin/jq"}, {"ok": false, "cmd": "rg"}],
    "update_warning": "update me",
    "overall": true})");
  EXPECT_EQ(render_install_report(report),
            kHead +
                "✔️ **morvane**: version 0.5.10\n"
                "✔️ **pipes.json** (`/p/pipes.json`): valid JSON, 2 pipes\n"
                "✔️ **quillon-cli**: quillon-cli 2.1 ➔ `/bin/quillon-cli`\n"
                "\n### Pipe Node Resolution\n"
                "✔️ `jq` ➔ `/bin/jq`\n"
                "❌ `rg` ➔ `not found in PATH`\n"
                "\nupdate me\n" +
                kPass);
}

// Only a boolean true in overall gives the passing line. A string "true", null or a report that is
// not an object gives the failing one. An empty nodes array or a nodes object adds no section. A
// non-string cmd renders as empty, an entry that is not an object renders as failed, and an update
// warning that is empty or not a string is left out.
TEST(RenderInstallReport, MissingAndWrongTypedMembers) {
  struct Case {
    const char* report;
    std::string want;
  } cases[] = {
      {R"({"overall": true})", kHead + kPass},
      {R"("text")", kHead + kFail},
      {"null", kHead + kFail},
      {R"({"overall": "true"})", kHead + kFail},
      {R"({"nodes": []})", kHead + kFail},
      {R"({"nodes": [{"cmd": "jq"}]})",
       kHead + "\n### Pipe Node Resolution\n❌ `jq` ➔ `not found in PATH`\n" + kFail},
      {R"({"nodes": [{"ok": true, "cmd": 5, "resolved": null}, 7]})",
       kHead + "\n### Pipe Node Resolution\n✔️ `` ➔ `not found in PATH`\n❌ `` ➔ `not found in PATH`\n" +
           kFail},
      {R"({"nodes": {"cmd": "jq"}})", kHead + kFail},
      {R"({"quillon": {"ok": true}})", kHead + "✔️ **quillon-cli**:  ➔ ``\n" + kFail},
      {R"({"quillon": {"ok": "true", "detail": 3}})", kHead + "❌ **quillon-cli**: \n" + kFail},
      {R"({"morvane": null, "pipes_config": [1], "quillon": "x"})",
       kHead + "❌ **morvane**: \n❌ **pipes.json** (``): \n❌ **quillon-cli**: \n" + kFail},
      {R"({"update_warning": ""})", kHead + kFail},
      {R"({"update_warning": 1})", kHead + kFail},
      {R"({"update_warning": "new version"})", kHead + "\nnew version\n" + kFail},
  };
  for (const auto& c : cases)
    EXPECT_EQ(render_install_report(json::parse(c.report)), c.want) << c.report;
}

}  // namespace
}  // namespace ravlo::onboarding
