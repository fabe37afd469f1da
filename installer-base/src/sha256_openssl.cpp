/*
 * Computes SHA-256 incrementally through OpenSSL's EVP interface. Each Impl owns one context,
 * which update feeds and finish reads out.
 */
#include <openssl/evp.h>

#include <stdexcept>

#include "installer-base/sha256.hpp"

namespace velmor::base {

struct Sha256::Impl {
  EVP_MD_CTX* ctx = EVP_MD_CTX_new();
  Impl() {
    if (ctx == nullptr || EVP_DigestInit_ex(ctx, EVP_sha256(), nullptr) != 1) throw std::bad_alloc();
  }
  ~Impl() { EVP_MD_CTX_free(ctx); }
};

Sha256::Sha256() : impl_(std::make_unique<Impl>()) {}
Sha256::~Sha256() = default;
Sha256::Sha256(Sha256&&) noexcept = default;
Sha256& Sha256::operator=(Sha256&&) noexcept = default;

void Sha256::update(std::span<const std::uint8_t> bytes) { EVP_DigestUpdate(impl_->ctx, bytes.data(), bytes.size()); }

Sha256Digest Sha256::finish() {
  Sha256Digest digest{};
  unsigned int length = 0;
  EVP_DigestFinal_ex(impl_->ctx, digest.data(), &length);
  // A finalised context takes no more data until it is initialised again; this lets the object
  // hash another message.
  EVP_DigestInit_ex(impl_->ctx, EVP_sha256(), nullptr);
  return digest;
}

}  // namespace velmor::base
