#include "support/python_package.h"

#include <sys/stat.h>

#include <nlohmann/json.hpp>

namespace ravlo::test {

std::string unstartable_venv(const TempDir& dir) {
  ::chmod(dir.write("venv/bin/python", "not a program\n").c_str(), 0644);
  return dir.path("venv");
}

void plant_decoys(const TempDir& dir) {
  for (const std::string file : {"json.py", "morvane/__init__.py", "morvane/onboarding.py"})
    dir.write(file, "open(" + nlohmann::json(decoy_marker(dir)).dump() + ", 'a').write('" + file +
                        " imported\\n')\n");
}

std::string decoy_marker(const TempDir& dir) { return dir.path("decoys-imported"); }

}  // namespace ravlo::test
