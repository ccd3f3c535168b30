#pragma once
// The text the benchmarks move around: numbered lines of plain ASCII.
#include <fmt/format.h>

#include <cstddef>
#include <string>

namespace ravlo::bench {

// 1 MiB of lines.
inline std::string text_block() {
  std::string block;
  for (int line = 0; block.size() < (1u << 20); ++line)
    block += fmt::format("{:08} the quick brown fox jumps over the lazy dog\n", line);
  block.resize(1u << 20);
  return block;
}

// `size` bytes (a whole number of MiB) of those lines, allocated once.
inline std::string input_text(std::size_t size) {
  std::string block = text_block(), text;
  text.reserve(size);
  while (text.size() < size) text += block;
  return text;
}

}  // namespace ravlo::bench
