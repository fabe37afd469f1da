#pragma once
// The publisher's half of release signatures: an Ed25519 key from its
// 32-byte seed, and signatures over release statements. Used by the
// publishing tool and the tests; the installer only verifies.

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "installer-bundle/payload_signature_block.hpp"
#include "installer-download/policy_deltas.hpp"
#include "installer-download/release_signature.hpp"

namespace velmor::download {

struct SigningKey {
  std::array<std::uint8_t, kEd25519KeySize> seed{};
  PublisherKey public_key;
};

SigningKey signing_key_from_seed(std::span<const std::uint8_t, kEd25519KeySize> seed);

// Base64 of the Ed25519 signature over `message`.
std::string sign_message(const SigningKey& key, std::string_view message);

// The policy entry for `release`, with the expiry signed when given.
PolicySignature sign_release(const SigningKey& key, const SignedRelease& release,
                             std::optional<std::string> expires = std::nullopt);

// The entry of a delta's "signatures" list.
PolicySignature sign_delta(const SigningKey& key, const SignedRelease& release, const DeltaOffer& delta,
                           std::optional<std::string> expires = std::nullopt);

// A full installer's payload signature over payload_statement(payload).
bundle::PayloadSignature sign_payload(const SigningKey& key, const SignedRelease& payload);

}  // namespace velmor::download
