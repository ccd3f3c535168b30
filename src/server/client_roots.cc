#include "server/client_roots.h"

#include <mutex>
#include <string_view>
#include <unordered_set>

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
  // One look-up per root: a client may announce a great many in one request.
  list.reserve(list.size() + roots.size());  // so that views of its entries stay valid
  std::unordered_set<std::string_view> known(list.begin(), list.end());
  for (const std::string& root : roots)
    if (known.insert(root).second) list.push_back(root);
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
