#include "support/python_package.h"

#include <sys/stat.h>

namespace ravlo::test {

std::string unstartable_venv(const TempDir& dir) {
  ::chmod(dir.write("venv/bin/python", "not a program\n").c_str(), 0644);
  return dir.path("venv");
}

}  // namespace ravlo::test
