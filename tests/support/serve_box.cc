/*
 * Builds a sandbox for the program under test and the JSON-RPC lines that tests exchange with it.
 * ServeBox fills a TempDir with .git, home and bin folders, links chosen system tools into bin,
 * and sets an environment whose PATH, HOME and telemetry file all point inside it; invocation()
 * runs from that folder with that environment. The line builders dump compact JSON, whose keys
 * nlohmann keeps sorted, so answer_tool can classify a reply by exact string comparison.
 */
#include "support/serve_box.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace ravlo::test {

namespace fs = std::filesystem;

ServeBox::ServeBox(const std::vector<std::string>& tools) {
  fs::create_directories(dir.path(".git"));
  fs::create_directories(dir.path("home"));
  fs::create_directories(dir.path("bin"));
  for (const std::string& tool : tools) {
    // Each tool links to /usr/bin when it exists there, otherwise to /bin.
    std::string target = fs::exists("/usr/bin/" + tool) ? "/usr/bin/" + tool : "/bin/" + tool;
    fs::create_symlink(target, dir.path("bin/" + tool));
  }
  // PATH holds only the box's bin folder, so a run finds just the linked tools and the scripts a
  // test adds.
  env = {{"PATH", dir.path("bin")},
         {"HOME", dir.path("home")},
         {"MRV_TELEMETRY_FILE", ledger_path()}};
}

void ServeBox::script(const std::string& name, const std::string& body) const {
  std::string file = dir.write("bin/" + name, "#!/bin/sh\n" + body + "\n");
  fs::permissions(file, fs::perms::owner_all);
}

std::string ServeBox::ledger() const {
  return fs::exists(ledger_path()) ? read_all(ledger_path()) : "";
}

Invocation ServeBox::invocation(std::vector<std::string> args) const {
  return Invocation{.args = std::move(args), .cwd = dir.path(), .env = env};
}

RunResult ServeBox::serve_lines(const std::string& input) const {
  Invocation call = serve();
  call.stdin_text = input;
  return run_binary(call);
}

std::string rpc(const std::optional<nlohmann::json>& id, const std::string& method,
                const std::optional<nlohmann::json>& params) {
  nlohmann::json message = {{"jsonrpc", "2.0"}, {"method", method}};
  if (id) message["id"] = *id;
  if (params) message["params"] = *params;
  return message.dump();
}

std::string tool_call(int id, const std::string& name, const nlohmann::json& arguments) {
  return rpc(id, "tools/call", nlohmann::json{{"name", name}, {"arguments", arguments}});
}

std::string result_line(const nlohmann::json& id, const nlohmann::json& result) {
  return nlohmann::json{{"id", id}, {"jsonrpc", "2.0"}, {"result", result}}.dump();
}

std::string tool_result(const nlohmann::json& id, const std::string& text) {
  nlohmann::json content = nlohmann::json::array({{{"text", text}, {"type", "text"}}});
  return result_line(id, {{"content", content}});
}

std::string tool_error_result(const nlohmann::json& id, const std::string& text) {
  nlohmann::json content = nlohmann::json::array({{{"text", text}, {"type", "text"}}});
  return result_line(id, {{"content", content}, {"isError", true}});
}

std::string error_line(const nlohmann::json& id, int code, const std::string& message) {
  return nlohmann::json{
      {"error", {{"code", code}, {"message", message}}}, {"id", id}, {"jsonrpc", "2.0"}}
      .dump();
}

ToolAnswer answer_tool(ServeSession& server, const std::string& name,
                       const nlohmann::json& arguments) {
  // A function-local static, so ids keep rising across calls and tests in one process; the first
  // call uses 1001.
  static int next_id = 1000;
  int id = ++next_id;
  std::string line = server.request(tool_call(id, name, arguments));
  // The non-throwing parse gives a discarded value on bad JSON, which fails is_object and leaves
  // text empty.
  nlohmann::json parsed = nlohmann::json::parse(line, nullptr, false);
  const nlohmann::json::json_pointer place("/result/content/0/text");
  ToolAnswer answer;
  if (parsed.is_object() && parsed.contains(place) && parsed.at(place).is_string())
    answer.text = parsed.at(place).get<std::string>();
  // A reply counts as an error only if it equals the error shape character for character; anything
  // else must equal the success shape, or EXPECT_EQ records a failure.
  answer.is_error = line == tool_error_result(id, answer.text);
  if (!answer.is_error) {
    EXPECT_EQ(line, tool_result(id, answer.text)) << "not a text result of " << name;
  }
  return answer;
}

std::string call_tool(ServeSession& server, const std::string& name,
                      const nlohmann::json& arguments) {
  ToolAnswer answer = answer_tool(server, name, arguments);
  EXPECT_FALSE(answer.is_error) << name << " answered with its error: " << answer.text;
  return answer.text;
}

std::string call_tool_error(ServeSession& server, const std::string& name,
                            const nlohmann::json& arguments) {
  ToolAnswer answer = answer_tool(server, name, arguments);
  EXPECT_TRUE(answer.is_error) << name << " answered with a success: " << answer.text;
  return answer.text;
}

}  // namespace ravlo::test
