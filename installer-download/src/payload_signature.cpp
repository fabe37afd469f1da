/*
 * Checks the signatures attached to an installer payload against a list of publisher keys.
 * payload_release puts a bundle's length and digest into the same record a release uses, and
 * payload_statement renders that record as the exact bytes to sign. verify_payload rebuilds those
 * bytes, accepts the first signature that verifies and returns the id of its key.
 */
#include "installer-download/payload_signature.hpp"

#include <nettle/eddsa.h>

#include <algorithm>

namespace velmor::download {

SignedRelease payload_release(std::string_view product_id, std::string_view environment, std::string_view version,
                              const bundle::BundleLocation& location) {
  return SignedRelease{std::string(product_id), std::string(environment),     "win32", "x64", std::string(version),
                       location.payload_length, base::to_hex(location.digest)};
}

std::string payload_statement(const SignedRelease& payload) {
  // The release text is built without an expiry and its first line is swapped for the payload tag.
  // The cut starts at the newline itself, so the line break after the tag is kept.
  auto statement = release_statement(payload, std::nullopt);
  return std::string(kPayloadStatementTag) + statement.substr(statement.find('\n'));
}

base::Result<std::string> verify_payload(const SignedRelease& payload,
                                         std::span<const bundle::PayloadSignature> signatures,
                                         std::span<const PublisherKey> keys) {
  if (signatures.empty()) return base::fail("installer payload signature is missing");
  const auto statement = payload_statement(payload);
  // Entries with an unknown key id are skipped, not fatal; this flag only decides which error is
  // returned.
  bool by_known_key = false;
  for (const auto& entry : signatures) {
    const auto key = std::find_if(keys.begin(), keys.end(), [&](const auto& k) { return k.id == entry.key_id; });
    if (key == keys.end()) continue;
    by_known_key = true;
    if (ed25519_sha512_verify(key->key.data(), statement.size(),
                              reinterpret_cast<const std::uint8_t*>(statement.data()), entry.signature.data())) {
      return key->id;
    }
  }
  return base::fail(by_known_key ? "installer payload signature is invalid"
                                 : "installer payload is not signed by a publisher key of this installer");
}

}  // namespace velmor::download
