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

int aliases_road(Aliases) { return not_built("aliases"); }
int verify_road(Verify) { return not_built("verify"); }

}  // namespace ravlo::cli
