/*
 * Reads Ed25519 publisher keys from PEM text and converts the base64 that keys and signatures are
 * written in. read_publisher_keys cuts the text into DER blocks, takes the raw key out of each and
 * gives it an id derived from its hash; one bad block fails the whole list. Decoding has two
 * levels: PEM bodies may contain white space, while decode_base64 accepts a single exact spelling
 * of each value.
 */
#include <nettle/base64.h>

#include <algorithm>

#include "installer-base/sha256.hpp"
#include "installer-download/release_signature.hpp"

namespace velmor::download {

namespace {

// SEQUENCE { SEQUENCE { OID 1.3.101.112 }, BIT STRING (32 bytes) }: the only
// shape an Ed25519 public key has.
constexpr std::uint8_t kEd25519SpkiPrefix[] = {0x30, 0x2a, 0x30, 0x05, 0x06, 0x03, 0x2b, 0x65, 0x70, 0x03, 0x21, 0x00};

bool is_base64_symbol(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '+' || c == '/';
}

std::optional<std::vector<std::uint8_t>> nettle_decode(std::string_view text) {
  base64_decode_ctx context;
  base64_decode_init(&context);
  // This length is an upper bound for the text; the update call sets length to the number of bytes
  // really written, and the vector is cut to that.
  std::vector<std::uint8_t> out(BASE64_DECODE_LENGTH(text.size()));
  std::size_t length = out.size();
  if (!base64_decode_update(&context, &length, out.data(), text.size(), text.data()) ||
      !base64_decode_final(&context)) {
    return std::nullopt;
  }
  out.resize(length);
  return out;
}

}  // namespace

std::string publisher_key_id(std::span<const std::uint8_t, kEd25519KeySize> key) {
  const auto digest = base::sha256(std::string_view(reinterpret_cast<const char*>(key.data()), key.size()));
  // 16 hex digits are the first 8 bytes of the SHA-256 digest.
  return base::to_hex(digest).substr(0, 16);
}

std::optional<std::vector<std::uint8_t>> decode_base64(std::string_view text) {
  if (text.empty() || text.size() % 4 != 0) return std::nullopt;
  const auto padding = text.ends_with("==") ? 2u : text.ends_with("=") ? 1u : 0u;
  // White space, which nettle would skip, and an '=' ahead of the padding are refused here. For
  // "QQ==" the padding is 2 and only "QQ" is tested.
  if (!std::all_of(text.begin(), text.end() - padding, is_base64_symbol)) return std::nullopt;
  auto bytes = nettle_decode(text);
  // Unused low bits must be zero, so that one value has one spelling.
  if (bytes && encode_base64(*bytes) != text) return std::nullopt;
  return bytes;
}

std::string encode_base64(std::span<const std::uint8_t> bytes) {
  std::string out(BASE64_ENCODE_RAW_LENGTH(bytes.size()), '\0');
  base64_encode_raw(out.data(), bytes.size(), bytes.data());
  return out;
}

base::Result<std::vector<std::vector<std::uint8_t>>> pem_blocks(std::string_view pem, std::string_view label) {
  const auto begin = "-----BEGIN " + std::string(label) + "-----";
  const auto end = "-----END " + std::string(label) + "-----";
  std::vector<std::vector<std::uint8_t>> blocks;
  // Text outside the blocks is skipped, and the search resumes after each end line. Text without a
  // matching begin line gives an empty list, not an error, so the caller has to decide what that
  // means.
  for (std::size_t at = pem.find(begin); at != std::string_view::npos; at = pem.find(begin, at)) {
    const auto body = at + begin.size();
    const auto stop = pem.find(end, body);
    if (stop == std::string_view::npos) return base::fail("PEM " + std::string(label) + " block has no end line");
    const auto text = pem.substr(body, stop - body);
    if (!std::all_of(text.begin(), text.end(), [](char c) {
          return is_base64_symbol(c) || c == '=' || c == '\n' || c == '\r' || c == ' ' || c == '\t';
        })) {
      return base::fail("PEM " + std::string(label) + " block is not base64");
    }
    auto der = nettle_decode(text);
    if (!der || der->empty()) return base::fail("PEM " + std::string(label) + " block is not base64");
    blocks.push_back(std::move(*der));
    at = stop + end.size();
  }
  return blocks;
}

std::optional<std::array<std::uint8_t, kEd25519KeySize>> ed25519_public_key_from_der(
    std::span<const std::uint8_t> der) {
  // The length must be 12 + 32 = 44 bytes. It is compared first, so that neither the prefix
  // comparison nor the copy into key can run past its data.
  if (der.size() != sizeof(kEd25519SpkiPrefix) + kEd25519KeySize ||
      !std::equal(std::begin(kEd25519SpkiPrefix), std::end(kEd25519SpkiPrefix), der.begin())) {
    return std::nullopt;
  }
  std::array<std::uint8_t, kEd25519KeySize> key;
  std::copy(der.begin() + sizeof(kEd25519SpkiPrefix), der.end(), key.begin());
  return key;
}

base::Result<std::vector<PublisherKey>> read_publisher_keys(std::string_view pem) {
  auto blocks = pem_blocks(pem, "PUBLIC KEY");
  if (!blocks) return base::fail(blocks.error());
  if (blocks->empty()) return base::fail("no PEM PUBLIC KEY block");
  std::vector<PublisherKey> keys;
  // Keys keep the order of the text, and a key listed twice is kept twice.
  for (const auto& der : *blocks) {
    auto key = ed25519_public_key_from_der(der);
    if (!key) return base::fail("a publisher key is not an Ed25519 public key");
    keys.push_back({publisher_key_id(*key), *key});
  }
  return keys;
}

}  // namespace velmor::download
