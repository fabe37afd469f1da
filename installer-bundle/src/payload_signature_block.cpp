/*
 * Converts between PayloadSignatures and the byte block stored before the footer. Both directions
 * apply the same limits to the version, the signature count and the key ids, so a block that
 * encodes also decodes. Decoding accepts one exact size and only zero padding. Signature bytes are
 * copied as they stand; checking them against a key is not done here.
 */
#include "installer-bundle/payload_signature_block.hpp"

#include <algorithm>
#include <cstring>

#include "installer-base/byte_order.hpp"

namespace velmor::bundle {

namespace {

// 16 bytes of magic, 4 of block length, 2 of version length and 2 of signature count.
constexpr std::size_t kHeaderSize = 24;
// This comes to 80, a multiple of 8, so padding the version alone keeps the whole block a multiple
// of 8.
constexpr std::size_t kEntrySize = kPayloadKeyIdSize + kPayloadSignatureSize;

// Rounds up to a multiple of 8: 5 gives 12 / 8 * 8 = 8, 8 stays 8, and 9 gives 16.
std::size_t padded(std::size_t n) { return (n + 7) / 8 * 8; }

bool is_key_id(std::string_view text) {
  // The length test also refuses empty text, in which the search would find no wrong character.
  return text.size() == kPayloadKeyIdSize && text.find_first_not_of("0123456789abcdef") == std::string_view::npos;
}

// Printable, so that the version is one line of the signed statement.
bool is_version_text(std::string_view text) {
  // The cast matters where char is signed: the UTF-8 byte 0xC3 would be -61 and be taken for a
  // control character.
  return !text.empty() && text.size() <= kMaxSignedVersionSize && std::none_of(text.begin(), text.end(), [](char c) {
    return static_cast<unsigned char>(c) < 0x20 || c == 0x7f;
  });
}

std::unexpected<std::string> malformed() { return base::fail("installer payload signature block is malformed"); }

}  // namespace

bool starts_like_signature_block(std::span<const std::uint8_t> bytes) {
  return bytes.size() >= kSignatureBlockMagic.size() &&
         std::memcmp(bytes.data(), kSignatureBlockMagic.data(), kSignatureBlockMagic.size()) == 0;
}

base::Result<std::vector<std::uint8_t>> encode_signature_block(const PayloadSignatures& block) {
  if (!is_version_text(block.version)) {
    return base::fail("a payload signature's version must be 1 to 64 printable bytes");
  }
  if (block.signatures.empty() || block.signatures.size() > kMaxPayloadSignatures) {
    return base::fail("a payload carries 1 to 16 signatures");
  }
  for (const auto& s : block.signatures) {
    if (!is_key_id(s.key_id)) return base::fail("a payload signature's key id is not 16 lower-case hex digits");
  }
  const auto entries = kHeaderSize + padded(block.version.size());
  // Zero filling supplies the padding after the version. The largest block is 24 + 64 + 16 * 80 =
  // 1368 bytes, well within kMaxSignatureBlockSize.
  std::vector<std::uint8_t> out(entries + kEntrySize * block.signatures.size(), 0);
  std::memcpy(out.data(), kSignatureBlockMagic.data(), kSignatureBlockMagic.size());
  base::store_le32(out.data() + 16, static_cast<std::uint32_t>(out.size()));
  base::store_le16(out.data() + 20, static_cast<std::uint16_t>(block.version.size()));
  base::store_le16(out.data() + 22, static_cast<std::uint16_t>(block.signatures.size()));
  std::memcpy(out.data() + kHeaderSize, block.version.data(), block.version.size());
  auto* at = out.data() + entries;
  for (const auto& s : block.signatures) {
    std::memcpy(at, s.key_id.data(), kPayloadKeyIdSize);
    std::copy(s.signature.begin(), s.signature.end(), at + kPayloadKeyIdSize);
    at += kEntrySize;
  }
  return out;
}

base::Result<PayloadSignatures> decode_signature_block(std::span<const std::uint8_t> b) {
  // The size must be known to cover the header before the three integers are loaded from it.
  if (b.size() < kHeaderSize || b.size() > kMaxSignatureBlockSize || !starts_like_signature_block(b)) {
    return malformed();
  }
  const std::size_t length = base::load_le32(b.data() + 16);
  const std::size_t version_size = base::load_le16(b.data() + 20);
  const std::size_t count = base::load_le16(b.data() + 22);
  if (version_size == 0 || version_size > kMaxSignedVersionSize || count == 0 || count > kMaxPayloadSignatures) {
    return malformed();
  }
  const auto entries = kHeaderSize + padded(version_size);
  // The stored length, the bytes given and the computed size must all agree, which keeps every
  // later read in bounds. A 5-byte version with two signatures needs 24 + 8 + 160 = 192 bytes.
  if (length != b.size() || length != entries + kEntrySize * count) return malformed();
  // The padding is zero, so that one block has one spelling.
  if (!std::all_of(b.begin() + kHeaderSize + version_size, b.begin() + entries, [](auto c) { return c == 0; })) {
    return malformed();
  }
  PayloadSignatures block;
  block.version.assign(reinterpret_cast<const char*>(b.data() + kHeaderSize), version_size);
  if (!is_version_text(block.version)) return malformed();
  for (std::size_t i = 0; i < count; ++i) {
    // In that 192-byte block the entries start at 32 and 112.
    const auto* at = b.data() + entries + kEntrySize * i;
    PayloadSignature s;
    s.key_id.assign(reinterpret_cast<const char*>(at), kPayloadKeyIdSize);
    if (!is_key_id(s.key_id)) return malformed();
    std::copy_n(at + kPayloadKeyIdSize, kPayloadSignatureSize, s.signature.begin());
    block.signatures.push_back(std::move(s));
  }
  return block;
}

}  // namespace velmor::bundle
