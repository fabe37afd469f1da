#pragma once
// The publisher's signature over a release: an Ed25519 signature, made with a
// key kept offline, over a short canonical statement of what the policy
// publishes. The address is not signed, so mirrors may move the file; its
// size and SHA-256 are.

#include <array>
#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "installer-base/result.hpp"

namespace velmor::download {

inline constexpr std::size_t kEd25519KeySize = 32;
inline constexpr std::size_t kEd25519SignatureSize = 64;

// What a statement covers, taken from the validated policy.
struct SignedRelease {
  std::string product_id;
  std::string environment;
  std::string platform;
  std::string arch;
  std::string version;
  std::uint64_t size = 0;
  std::string sha256;
};

// One entry of the policy's "signatures" list, as published.
struct PolicySignature {
  std::string key_id;
  std::string signature;               // base64 of 64 bytes
  std::optional<std::string> expires;  // "YYYY-MM-DDTHH:MM:SSZ", signed with the rest

  bool operator==(const PolicySignature&) const = default;
};

struct PublisherKey {
  std::string id;
  std::array<std::uint8_t, kEd25519KeySize> key{};
};

// One "name=value" line a field after the format tag, each ending in "\n";
// the expiry line only when the signature has one.
std::string release_statement(const SignedRelease& release, std::optional<std::string_view> expires);

// A statement's "name=value\n" line, and the release's fields as every
// statement that binds a release lists them (product to SHA-256).
void append_statement_line(std::string& out, std::string_view name, std::string_view value);
void append_release_fields(std::string& out, const SignedRelease& release);

// The first 8 bytes of the key's SHA-256, as 16 lower-case hex digits.
std::string publisher_key_id(std::span<const std::uint8_t, kEd25519KeySize> key);

// Strictly "YYYY-MM-DDTHH:MM:SSZ" (UTC), a real calendar time.
base::Result<std::chrono::sys_seconds> parse_expiry(std::string_view text);
std::string format_expiry(std::chrono::sys_seconds time);

// Standard base64 with padding, nothing else (no white space).
std::optional<std::vector<std::uint8_t>> decode_base64(std::string_view text);
std::string encode_base64(std::span<const std::uint8_t> bytes);

// The DER bodies of every "-----BEGIN <label>-----" block, in order.
base::Result<std::vector<std::vector<std::uint8_t>>> pem_blocks(std::string_view pem, std::string_view label);

// Ed25519 public keys from PEM "PUBLIC KEY" blocks (what `openssl pkey
// -pubout` writes); at least one, no other key type.
base::Result<std::vector<PublisherKey>> read_publisher_keys(std::string_view pem);

// The raw key of an Ed25519 SubjectPublicKeyInfo, or nothing.
std::optional<std::array<std::uint8_t, kEd25519KeySize>> ed25519_public_key_from_der(std::span<const std::uint8_t> der);

// Whether a signature counts without an expiry. A policy's must expire, so
// that one left on a server (or replayed) stops being accepted.
enum class Expiry { Required, Optional };

// Accepts when one signature by one of `keys` verifies over the statement
// and has not expired at `now` (and, when required, has an expiry), and
// gives that key's id; otherwise "update policy signature is missing",
// "... is invalid", "... has expired" or "... has no expiry".
base::Result<std::string> verify_release(const SignedRelease& release, std::span<const PolicySignature> signatures,
                                         std::span<const PublisherKey> keys, std::chrono::system_clock::time_point now,
                                         Expiry expiry);

// The signed text for a signature's expiry (none: the signature has none).
using StatementMaker = std::function<std::string(std::optional<std::string_view> expires)>;

// As verify_release, over the statements `statement_for` makes.
base::Result<std::string> verify_statement(const StatementMaker& statement_for,
                                           std::span<const PolicySignature> signatures,
                                           std::span<const PublisherKey> keys,
                                           std::chrono::system_clock::time_point now, Expiry expiry);

}  // namespace velmor::download
