// Roads that are not built yet. Each stub stands alone: delete it when its road arrives.
#include <cstdio>

#include "config/load.h"
#include "main/roads.h"

namespace ravlo::cli {
namespace {

int not_built(const char* name) {
  std::fprintf(stderr, "ravlo: error: the `%s` command is not built yet\n", name);
  return 1;
}

}  // namespace

int run_road(Run command) {
  config::load_config_with_path(command.config);  // a named file that cannot load ends here
  return not_built("run");
}
int run_dynamic_road(RunDynamic) { return not_built("run-dynamic"); }
int list_road(List) { return not_built("list"); }
int serve_road() { return not_built("serve"); }
int aliases_road(Aliases) { return not_built("aliases"); }
int verify_road(Verify) { return not_built("verify"); }
int handoff_road(Handoff) { return not_built("handoff"); }

}  // namespace ravlo::cli
