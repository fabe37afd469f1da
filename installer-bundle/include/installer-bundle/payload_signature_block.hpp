#pragma once
// The publisher's signatures of a full installer's payload, stored between
// the payload and the footer (the footer's bounds leave room for them), so
// the payload and the footer keep their places and Authenticode's
// certificate table still follows the footer. Integers little-endian:
//   magic "VELMOR-PAYSIG-V1" (16 bytes), block length (u32, the whole block),
//   version length (u16), signature count (u16), the signed version (UTF-8),
//   zero bytes up to a multiple of 8, then per signature the key id (16
//   lower-case hex digits) and the Ed25519 signature (64 bytes).

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "installer-base/result.hpp"

namespace velmor::bundle {

inline constexpr std::string_view kSignatureBlockMagic = "VELMOR-PAYSIG-V1";
inline constexpr std::size_t kPayloadKeyIdSize = 16;
inline constexpr std::size_t kPayloadSignatureSize = 64;
inline constexpr std::size_t kMaxPayloadSignatures = 16;
inline constexpr std::size_t kMaxSignedVersionSize = 64;
// What a reader takes at most between the payload and the footer.
inline constexpr std::size_t kMaxSignatureBlockSize = 4096;

struct PayloadSignature {
  std::string key_id;  // 16 lower-case hex digits
  std::array<std::uint8_t, kPayloadSignatureSize> signature{};
  bool operator==(const PayloadSignature&) const = default;
};

// What the block says: the version the publisher signed and the signatures
// over the payload's statement. Empty when the payload carries none.
struct PayloadSignatures {
  std::string version;
  std::vector<PayloadSignature> signatures;
  bool operator==(const PayloadSignatures&) const = default;
};

// The block's bytes, a multiple of 8 long; fails on an empty or over-long
// version, no signatures or too many, or a key id that is not 16 lower-case
// hex digits.
base::Result<std::vector<std::uint8_t>> encode_signature_block(const PayloadSignatures& block);

// Reads a block that fills `bytes` exactly; fails with "installer payload
// signature block is malformed" on anything else.
base::Result<PayloadSignatures> decode_signature_block(std::span<const std::uint8_t> bytes);

// Whether `bytes` begin like a block at all (its magic).
bool starts_like_signature_block(std::span<const std::uint8_t> bytes);

}  // namespace velmor::bundle
