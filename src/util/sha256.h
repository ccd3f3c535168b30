#pragma once
#include <initializer_list>
#include <memory>
#include <string>
#include <string_view>

namespace ravlo::util {

// SHA-256 of the bytes, as 64 lowercase hexadecimal digits.
std::string sha256_hex(std::string_view bytes);

// The same for the parts one after another, without joining them first.
std::string sha256_hex(std::initializer_list<std::string_view> parts);

// The same for bytes given piece by piece.
class Sha256 {
 public:
  Sha256();
  ~Sha256();
  Sha256(const Sha256&) = delete;
  Sha256& operator=(const Sha256&) = delete;

  void update(std::string_view bytes);
  std::string hex();  // once, after the last update

 private:
  struct Context;
  std::unique_ptr<Context> context_;
};

}  // namespace ravlo::util
