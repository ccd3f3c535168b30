// Roads that are not built yet. Each stub stands alone: delete it when its road arrives.
#include <cstdio>

#include "main/roads.h"

namespace ravlo::cli {
namespace {

int not_built(const char* name) {
  std::fprintf(stderr, "ravlo: error: the `%s` command is not built yet\n", name);
  return 1;
}

}  // namespace

int list_road(List) { return not_built("list"); }
int serve_road() { return not_built("serve"); }

}  // namespace ravlo::cli
