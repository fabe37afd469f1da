#include <windows.h>

#include <bcrypt.h>

#include <algorithm>
#include <new>

#include "installer-base/sha256.hpp"
#include "installer-base/win/crypto.hpp"

namespace velmor::base {

namespace {

// One provider for the process, never closed: opening it is the expensive
// part, and a provider handle may be shared by threads.
BCRYPT_ALG_HANDLE sha256_provider() {
  static const BCRYPT_ALG_HANDLE provider = [] {
    BCRYPT_ALG_HANDLE h = nullptr;
    if (!BCRYPT_SUCCESS(BCryptOpenAlgorithmProvider(&h, BCRYPT_SHA256_ALGORITHM, nullptr, 0))) throw std::bad_alloc();
    return h;
  }();
  return provider;
}

UniqueHash new_hash() {
  BCRYPT_HASH_HANDLE h = nullptr;
  if (!BCRYPT_SUCCESS(BCryptCreateHash(sha256_provider(), &h, nullptr, 0, nullptr, 0, 0))) throw std::bad_alloc();
  return UniqueHash(h);
}

}  // namespace

struct Sha256::Impl {
  UniqueHash hash = new_hash();
};

Sha256::Sha256() : impl_(std::make_unique<Impl>()) {}
Sha256::~Sha256() = default;
Sha256::Sha256(Sha256&&) noexcept = default;
Sha256& Sha256::operator=(Sha256&&) noexcept = default;

void Sha256::update(std::span<const std::uint8_t> bytes) {
  // BCryptHashData takes a ULONG length.
  while (!bytes.empty()) {
    const auto n = static_cast<ULONG>(std::min<std::size_t>(bytes.size(), 1u << 30));
    BCryptHashData(impl_->hash.get(), const_cast<PUCHAR>(bytes.data()), n, 0);
    bytes = bytes.subspan(n);
  }
}

Sha256Digest Sha256::finish() {
  Sha256Digest digest{};
  BCryptFinishHash(impl_->hash.get(), digest.data(), static_cast<ULONG>(digest.size()), 0);
  // A finished hash object takes no more data: a fresh one for the next use.
  impl_->hash.reset();
  impl_->hash = new_hash();
  return digest;
}

}  // namespace velmor::base
