#pragma once
// A controlled place for `ravlo serve` and `ravlo list`: a temporary project folder (with `.git`,
// so that no upward search leaves it), its own HOME, its own ledger, and a PATH of one folder
// that holds only the programs a test puts there. Plus the JSON-RPC lines the tests send and
// the response lines they expect.
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "support/run_binary.h"
#include "support/sandbox.h"
#include "support/serve_session.h"

namespace ravlo::test {

struct ServeBox {
  TempDir dir;
  Environment env;

  // `tools`: system programs linked into the box's PATH folder.
  explicit ServeBox(const std::vector<std::string>& tools = {"cat", "tr", "sleep", "false"});

  std::string path(const std::string& relpath) const { return dir.path(relpath); }
  void pipes(const std::string& json) const { dir.write("pipes.json", json); }
  // An executable script `bin/NAME` (on the box's PATH).
  void script(const std::string& name, const std::string& body = "exit 0") const;
  std::string ledger_path() const { return dir.path("ledger.jsonl"); }
  std::string ledger() const;  // raw text, "" when there is none

  Invocation invocation(std::vector<std::string> args) const;
  Invocation serve() const { return invocation({"serve"}); }
  // One whole `ravlo serve` over `input`.
  RunResult serve_lines(const std::string& input) const;
};

// A request line: {"id":ID,"jsonrpc":"2.0","method":M,"params":P}; no id or params when absent.
std::string rpc(const std::optional<nlohmann::json>& id, const std::string& method,
                const std::optional<nlohmann::json>& params = std::nullopt);
std::string tool_call(int id, const std::string& name, const nlohmann::json& arguments);

// The whole response line of a tools/call whose text is `text`; of one whose text is the tool's
// error, with "isError": true beside the content.
std::string tool_result(const nlohmann::json& id, const std::string& text);
std::string tool_error_result(const nlohmann::json& id, const std::string& text);
// A result or error response line (keys sorted, compact).
std::string result_line(const nlohmann::json& id, const nlohmann::json& result);
std::string error_line(const nlohmann::json& id, int code, const std::string& message);

struct ToolAnswer {
  std::string text;
  bool is_error = false;
};

// Calls one tool in a running server and gives its answer; a response of any other shape than
// a text result, marked as an error or not, fails the test.
ToolAnswer answer_tool(ServeSession& server, const std::string& name,
                       const nlohmann::json& arguments = nlohmann::json::object());
// The text of an answer that must be a success (no "isError"), or the tool's error.
std::string call_tool(ServeSession& server, const std::string& name,
                      const nlohmann::json& arguments = nlohmann::json::object());
std::string call_tool_error(ServeSession& server, const std::string& name,
                            const nlohmann::json& arguments = nlohmann::json::object());

}  // namespace ravlo::test
