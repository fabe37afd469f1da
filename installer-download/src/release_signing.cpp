/*
 * Makes the signatures that the verifying code accepts. signing_key_from_seed derives a full key
 * from a seed, and the sign functions use it on releases, deltas and payloads. Each builds its
 * text with the same statement function as the matching check, so both sides work on identical
 * bytes.
 */
#include "installer-download/release_signing.hpp"

#include "installer-download/payload_signature.hpp"

#include <nettle/eddsa.h>

#include <algorithm>

namespace velmor::download {

SigningKey signing_key_from_seed(std::span<const std::uint8_t, kEd25519KeySize> seed) {
  SigningKey key;
  std::copy(seed.begin(), seed.end(), key.seed.begin());
  // The public key must be in place before the next line, which derives the id from it.
  ed25519_sha512_public_key(key.public_key.key.data(), key.seed.data());
  key.public_key.id = publisher_key_id(key.public_key.key);
  return key;
}

// Returns base64 text, the form in which judge expects a policy signature.
std::string sign_message(const SigningKey& key, std::string_view message) {
  std::array<std::uint8_t, kEd25519SignatureSize> signature;
  ed25519_sha512_sign(key.public_key.key.data(), key.seed.data(), message.size(),
                      reinterpret_cast<const std::uint8_t*>(message.data()), signature.data());
  return encode_base64(signature);
}

PolicySignature sign_release(const SigningKey& key, const SignedRelease& release, std::optional<std::string> expires) {
  // The statement is built before expires is moved into the result, so the signed text and the
  // published field hold the same expiry. Without an expiry, the signature passes only where the
  // rule does not require one.
  const auto statement = release_statement(release, expires);
  return PolicySignature{key.public_key.id, sign_message(key, statement), std::move(expires)};
}

PolicySignature sign_delta(const SigningKey& key, const SignedRelease& release, const DeltaOffer& delta,
                           std::optional<std::string> expires) {
  // Both the release and the delta go into the text, so the signature does not carry over to the
  // same delta under another release.
  const auto statement = delta_statement(release, delta, expires);
  return PolicySignature{key.public_key.id, sign_message(key, statement), std::move(expires)};
}

bundle::PayloadSignature sign_payload(const SigningKey& key, const SignedRelease& payload) {
  const auto statement = payload_statement(payload);
  bundle::PayloadSignature out{key.public_key.id, {}};
  // Written as raw bytes straight into the result, not as base64, because verify_payload passes
  // them to the verify call undecoded.
  ed25519_sha512_sign(key.public_key.key.data(), key.seed.data(), statement.size(),
                      reinterpret_cast<const std::uint8_t*>(statement.data()), out.signature.data());
  return out;
}

}  // namespace velmor::download
