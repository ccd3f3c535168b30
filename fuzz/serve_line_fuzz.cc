// One request line of the MCP server, as the serve loop hands it over (valid UTF-8, no line
// break): at most one response, a single JSON-RPC line that answers the request's id.
//
// Calls of the tools that start programs (pipe runs, the Python-backed tools) are left out:
// a fuzzer must not run what its inputs name. So are roots announced by `initialize`: they
// stay for the life of the process and would carry from one input to the next; their
// collection is checked on its own instead.
#include <array>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "fuzz_sandbox.h"
#include "json/reader.h"
#include "server/initialize.h"
#include "server/requests.h"
#include "server/tool_args.h"
#include "util/utf8.h"

namespace {

using nlohmann::json;

constexpr std::array<std::string_view, 7> kStartsPrograms = {
    "pipe_run",     "pipe_run_dynamic",     "pipe_agent_handoff",  "pipe_verify",
    "pipe_onboard", "pipe_install_aliases", "pipe_remove_aliases",
};

bool starts_programs(const json& message) {
  if (ravlo::server::text_arg(message, "method") != "tools/call") return false;
  const json* params = message.contains("params") ? &message.at("params") : nullptr;
  if (params == nullptr) return false;
  const std::string name = ravlo::server::text_arg(*params, "name");
  for (std::string_view tool : kStartsPrograms)
    if (name == tool) return true;
  return false;
}

bool announces_roots(const json& message) {
  return ravlo::server::text_arg(message, "method") == "initialize" && message.contains("params");
}

void check_response(const std::string& response, const ravlo::Result<json>& request) {
  if (!response.ends_with('\n') || response.find('\n') != response.size() - 1) std::abort();
  auto parsed = ravlo::json::parse(std::string_view(response).substr(0, response.size() - 1));
  if (!parsed || !parsed->is_object() || parsed->value("jsonrpc", "") != "2.0") std::abort();
  if (parsed->contains("result") == parsed->contains("error")) std::abort();
  const json expected_id =
      request && request->is_object() && request->contains("id") ? request->at("id") : json();
  if (parsed->value("id", json("absent")) != expected_id) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  fuzz::enter_sandbox();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string line(reinterpret_cast<const char*>(data), size);
  if (line.contains('\n') || line.ends_with('\r') || !ravlo::util::is_valid_utf8(line)) return -1;
  ravlo::Result<json> request = ravlo::json::parse(line);
  if (request && request->is_object()) {
    if (starts_programs(*request)) return -1;
    if (announces_roots(*request)) {
      (void)ravlo::server::collect_initialize_roots(request->at("params"));
      return 0;
    }
  }
  if (auto response = ravlo::server::handle_request_line(std::move(line)))
    check_response(response->whole(), request);
  return 0;
}
