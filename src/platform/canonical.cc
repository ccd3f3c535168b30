#include "platform/canonical.h"

#include <errno.h>
#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <deque>

#include "platform/fs.h"
#include "platform/path.h"

namespace ravlo::platform {
namespace {

void drop_last(std::string& path) {
  std::size_t slash = path.rfind('/');
  path.resize(slash == 0 ? 1 : slash);
}

}  // namespace

Result<std::string> canonicalize_missing(const std::string& absolute) {
  std::deque<std::string> queue;
  put_components_in_front(queue, absolute);
  std::string out = "/";
  int links = 0;
  while (!queue.empty()) {
    std::string part = std::move(queue.front());
    queue.pop_front();
    if (part == ".") continue;
    if (part == "..") {
      drop_last(out);
      continue;
    }
    const std::size_t before = out.size();
    if (out.back() != '/') out += '/';
    out += part;  // in place, so that a path of many components costs its length once
    struct stat st {};
    std::expected<std::string, int> target;
    // A text past PATH_MAX names nothing: the system refuses it whole.
    if (out.size() < PATH_MAX && ::lstat(out.c_str(), &st) == 0 && S_ISLNK(st.st_mode) &&
        (target = read_link(out))) {
      if (++links > kMaxLinks) return fail(std::strerror(ELOOP));
      out.resize(before);
      put_components_in_front(queue, *target);
      if (!target->empty() && target->front() == '/') out.resize(1);  // back to the root
    }
  }
  return out;
}

}  // namespace ravlo::platform
