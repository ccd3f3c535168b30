#pragma once
// An observer of a buffer being filled from its front, so that work on its bytes can trail
// the filling.
#include <cstddef>

namespace ravlo::platform {

class FillWatch {
 public:
  virtual ~FillWatch() = default;
  // The first `size` bytes at `data` are final; `data` stays until `moving`.
  virtual void filled(const char* data, std::size_t size) = 0;
  // The buffer is about to move or be freed: stop reading it before returning.
  virtual void moving() = 0;
};

}  // namespace ravlo::platform
