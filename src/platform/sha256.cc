/*
 * Computes SHA-256 with OpenSSL's EVP digest calls. A Sha256 owns a Context whose `ok` flag stays
 * true only while the context was made, initialised and fed without error. hex() finishes the
 * digest and spells it in hexadecimal, and both sha256_hex overloads feed their parts in order to
 * one Sha256.
 */
#include "platform/sha256.h"

#include <openssl/evp.h>

#include <stdexcept>

namespace ravlo::platform {

struct Sha256::Context {
  std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> ctx{EVP_MD_CTX_new(), EVP_MD_CTX_free};
  // False when EVP_MD_CTX_new gave null or the init failed, so a failure is only reported when
  // hex() is called.
  bool ok = ctx && EVP_DigestInit_ex(ctx.get(), EVP_sha256(), nullptr) == 1;
};

Sha256::Sha256() : context_(std::make_unique<Context>()) {}
Sha256::~Sha256() = default;

void Sha256::update(std::string_view bytes) {
  // Once `ok` is false, no further update is tried.
  context_->ok =
      context_->ok && EVP_DigestUpdate(context_->ctx.get(), bytes.data(), bytes.size()) == 1;
}

std::string Sha256::hex() {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  if (!context_->ok || EVP_DigestFinal_ex(context_->ctx.get(), digest, &length) != 1)
    throw std::logic_error("SHA-256 is unavailable");
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out;
  out.reserve(length * 2);
  for (unsigned int i = 0; i < length; ++i) {
    // High nibble first: the byte 0xA7 gives "a7".
    out.push_back(kHex[digest[i] >> 4]);
    out.push_back(kHex[digest[i] & 0xF]);
  }
  return out;
}

std::string sha256_hex(std::string_view bytes) { return sha256_hex({bytes}); }

std::string sha256_hex(std::initializer_list<std::string_view> parts) {
  Sha256 sha;
  for (auto part : parts) sha.update(part);
  return sha.hex();
}

}  // namespace ravlo::platform
