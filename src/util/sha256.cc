#include "util/sha256.h"

// The low-level interface: the EVP one sets up OpenSSL's providers first, which costs a short
// run (most runs are) about a millisecond, and computes the same digest with the same code.
#define OPENSSL_SUPPRESS_DEPRECATED
#include <openssl/sha.h>

namespace ravlo::util {

struct Sha256::Context {
  SHA256_CTX ctx;
};

Sha256::Sha256() : context_(std::make_unique<Context>()) { SHA256_Init(&context_->ctx); }
Sha256::~Sha256() = default;

void Sha256::update(std::string_view bytes) {
  SHA256_Update(&context_->ctx, bytes.data(), bytes.size());
}

std::string Sha256::hex() {
  unsigned char digest[SHA256_DIGEST_LENGTH];
  SHA256_Final(digest, &context_->ctx);
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out;
  out.reserve(2 * SHA256_DIGEST_LENGTH);
  for (unsigned char byte : digest) {
    out.push_back(kHex[byte >> 4]);
    out.push_back(kHex[byte & 0xF]);
  }
  return out;
}

std::string sha256_hex(std::string_view bytes) { return sha256_hex({bytes}); }

std::string sha256_hex(std::initializer_list<std::string_view> parts) {
  Sha256 sha;
  for (auto part : parts) sha.update(part);
  return sha.hex();
}

}  // namespace ravlo::util
