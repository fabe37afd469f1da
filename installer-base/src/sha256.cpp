/*
 * Computes SHA-256 over a Nettle context held behind impl_, and converts digests to and from
 * 64-digit hex text. Data goes in through any number of update calls; finish then returns the
 * digest and leaves the object ready for a new message.
 */
#include "installer-base/sha256.hpp"

#include <nettle/sha2.h>

namespace velmor::base {

// Nettle's fat build picks its compression function once, at the first call,
// from what the processor offers.
struct Sha256::Impl {
  sha256_ctx ctx;
  Impl() { sha256_init(&ctx); }
};

Sha256::Sha256() : impl_(std::make_unique<Impl>()) {}
Sha256::~Sha256() = default;
// A moved-from object has a null impl_, so it may only be destroyed or assigned to.
Sha256::Sha256(Sha256&&) noexcept = default;
Sha256& Sha256::operator=(Sha256&&) noexcept = default;

void Sha256::update(std::span<const std::uint8_t> bytes) { sha256_update(&impl_->ctx, bytes.size(), bytes.data()); }

Sha256Digest Sha256::finish() {
  Sha256Digest digest{};
  // Also starts the context over.
  sha256_digest(&impl_->ctx, digest.size(), digest.data());
  return digest;
}

void Sha256::update(std::string_view bytes) {
  update({reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()});
}

Sha256Digest sha256(std::string_view bytes) {
  Sha256 h;
  h.update(bytes);
  return h.finish();
}

std::string to_hex(const Sha256Digest& digest) {
  static constexpr char digits[] = "0123456789abcdef";
  std::string out;
  out.reserve(64);
  for (auto b : digest) {
    // High nibble first: 0xAF becomes "af".
    out.push_back(digits[b >> 4]);
    out.push_back(digits[b & 15]);
  }
  return out;
}

namespace {
int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}
}  // namespace

bool parse_sha256_hex(std::string_view hex, Sha256Digest& out) {
  // Takes exactly 64 digits of either case. On false, out may already hold the bytes parsed before
  // the bad digit.
  if (hex.size() != 64) return false;
  for (std::size_t i = 0; i < 32; ++i) {
    const int hi = hex_value(hex[2 * i]);
    const int lo = hex_value(hex[2 * i + 1]);
    if (hi < 0 || lo < 0) return false;
    out[i] = static_cast<std::uint8_t>(hi * 16 + lo);
  }
  return true;
}

}  // namespace velmor::base
