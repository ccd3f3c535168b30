#pragma once
// Storage for large texts. Their cost on virtual machines is mostly the first touch of every
// fresh page, so large buffers ask for transparent huge pages and grow in few steps.
#include <cstddef>
#include <string>

namespace ravlo::platform {

// From this capacity on, a buffer asks for huge pages.
inline constexpr std::size_t kHugeBuffer = 8u << 20;

// Gives `buffer` room for at least `capacity` bytes, its contents kept (moved once, into storage
// advised before anything touches it). Touches none of the new room. Throws std::bad_alloc when
// memory runs out.
void reserve_text(std::string& buffer, std::size_t capacity);

}  // namespace ravlo::platform
