/*
 * Gathers the workspace roots from initialize params, converting URIs to paths and normalising
 * each, and adds them to the shared client-roots list. It also builds the fixed initialize reply.
 */
#include "server/initialize.h"

#include <optional>

#include "mcp/messages.h"
#include "server/client_roots.h"
#include "server/file_uri.h"
#include "server/path_auth.h"
#include "server/tool_args.h"

namespace ravlo::server {
namespace {

void add_root(std::vector<std::string>& roots, const std::optional<std::string>& path) {
  if (!path) return;
  // A path that fails to normalise is dropped without failing the whole request.
  if (Result<std::string> root = normalize_path(*path)) roots.push_back(std::move(*root));
}

void add_uri_root(std::vector<std::string>& roots, const std::optional<std::string>& uri) {
  if (uri) add_root(roots, file_uri_to_path(*uri));
}

}  // namespace

std::vector<std::string> collect_initialize_roots(const nlohmann::json& params) {
  std::vector<std::string> roots;
  // Params that are not an object give no roots, so take_in_roots then adds nothing.
  if (!params.is_object()) return roots;
  if (auto folders = params.find("workspaceFolders");
      folders != params.end() && folders->is_array())
    for (const nlohmann::json& folder : *folders) add_uri_root(roots, string_arg(folder, "uri"));
  // The same root from several sources is kept here; append_unique_roots drops repeats when the
  // roots reach the shared list.
  add_uri_root(roots, string_arg(params, "rootUri"));
  add_root(roots, string_arg(params, "rootPath"));
  return roots;
}

void take_in_roots(const nlohmann::json& params) {
  add_client_roots(collect_initialize_roots(params));
}

nlohmann::json initialize_result() {
  return {{"capabilities",
           {{"prompts", {{"listChanged", false}}}, {"tools", {{"listChanged", false}}}}},
          {"protocolVersion", mcp::kProtocolVersion},
          {"serverInfo", {{"name", "ravlo-core-mcp"}, {"version", "0.1.0"}}}};
}

}  // namespace ravlo::server
