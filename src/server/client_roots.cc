#include "server/client_roots.h"

#include <algorithm>
#include <mutex>

namespace ravlo::server {
namespace {

struct ClientRoots {
  std::mutex mutex;
  std::vector<std::string> roots;
};

ClientRoots& init_client_roots() {
  static ClientRoots shared;
  return shared;
}

}  // namespace

void append_unique_roots(std::vector<std::string>& list, const std::vector<std::string>& roots) {
  for (const std::string& root : roots)
    if (std::find(list.begin(), list.end(), root) == list.end()) list.push_back(root);
}

void add_client_roots(const std::vector<std::string>& roots) {
  ClientRoots& shared = init_client_roots();
  std::lock_guard lock(shared.mutex);
  append_unique_roots(shared.roots, roots);
}

std::vector<std::string> client_roots() {
  ClientRoots& shared = init_client_roots();
  std::lock_guard lock(shared.mutex);
  return shared.roots;
}

}  // namespace ravlo::server
