#pragma once
// The `initialize` request: the client's workspace roots taken in, and the server's answer.
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace ravlo::server {

// The roots that `params` names, normalised, in order: each `workspaceFolders` element's
// `uri`, then `rootUri` (both "file://" URIs), then `rootPath` (a path). Members of the wrong
// kind and candidates that do not convert or normalise are skipped.
std::vector<std::string> collect_initialize_roots(const nlohmann::json& params);

// Adds the roots of `params` to the client roots.
void take_in_roots(const nlohmann::json& params);

// The fixed result: capabilities, protocol version and the server's name and version.
nlohmann::json initialize_result();

}  // namespace ravlo::server
