#include <windows.h>
#include <bcrypt.h>

#include <new>

#include "installer-base/sha256.hpp"

namespace velmor::base {

// The pseudo-handle needs no provider to be opened or closed.
struct Sha256::Impl {
  BCRYPT_HASH_HANDLE hash = nullptr;
  Impl() { open(); }
  ~Impl() {
    if (hash != nullptr) BCryptDestroyHash(hash);
  }
  void open() {
    if (!BCRYPT_SUCCESS(BCryptCreateHash(BCRYPT_SHA256_ALG_HANDLE, &hash, nullptr, 0, nullptr, 0, 0)))
      throw std::bad_alloc();
  }
};

Sha256::Sha256() : impl_(std::make_unique<Impl>()) {}
Sha256::~Sha256() = default;
Sha256::Sha256(Sha256&&) noexcept = default;
Sha256& Sha256::operator=(Sha256&&) noexcept = default;

void Sha256::update(std::span<const std::uint8_t> bytes) {
  // BCryptHashData takes a ULONG length.
  while (!bytes.empty()) {
    const auto n = static_cast<ULONG>(std::min<std::size_t>(bytes.size(), 1u << 30));
    BCryptHashData(impl_->hash, const_cast<PUCHAR>(bytes.data()), n, 0);
    bytes = bytes.subspan(n);
  }
}

Sha256Digest Sha256::finish() {
  Sha256Digest digest{};
  BCryptFinishHash(impl_->hash, digest.data(), static_cast<ULONG>(digest.size()), 0);
  BCryptDestroyHash(impl_->hash);
  impl_->hash = nullptr;
  impl_->open();
  return digest;
}

}  // namespace velmor::base
