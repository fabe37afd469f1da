#pragma once
// Policies signed as a publisher would sign them, with keys made from fixed
// seeds, for the tests that serve a policy.

#include <numeric>
#include <optional>
#include <string>
#include <vector>

#include "installer-download/release_signing.hpp"

namespace velmor::download::testing {

// Seeds `first`, `first + 1`, ...: a different `first`, a different key.
inline SigningKey test_signing_key(std::uint8_t first = 1) {
  std::array<std::uint8_t, kEd25519KeySize> seed;
  std::iota(seed.begin(), seed.end(), first);
  return signing_key_from_seed(seed);
}

inline std::vector<PublisherKey> test_publisher_keys() { return {test_signing_key().public_key}; }

inline std::string signatures_json(const std::vector<PolicySignature>& signatures) {
  std::string out = "[";
  for (const auto& s : signatures) {
    if (out.size() > 1) out += ", ";
    out += R"({"keyId": ")" + s.key_id + R"(", "signature": ")" + s.signature + "\"";
    if (s.expires) out += R"(, "expires": ")" + *s.expires + "\"";
    out += "}";
  }
  return out + "]";
}

// The whole policy document for the release, signed by `key` with the
// expiry (far ahead unless given).
// `extra`: more top-level members, each with its leading comma.
inline std::string signed_policy(const std::string& version, const std::string& url, std::uint64_t size,
                                 const std::string& sha256, const SigningKey& key = test_signing_key(),
                                 std::optional<std::string> expires = "2099-01-01T00:00:00Z",
                                 const std::string& extra = "") {
  const SignedRelease release{"velmor-client", "prod", "win32", "x64", version, size, sha256};
  return R"({"schemaVersion": 1, "productId": "velmor-client", "environment": "prod", "platform": "win32",
      "arch": "x64", "release": {"version": ")" +
         version + R"(", "artifact": {"url": ")" + url + R"(", "size": )" + std::to_string(size) + R"(, "sha256": ")" +
         sha256 + R"("}}, "signatures": )" + signatures_json({sign_release(key, release, std::move(expires))}) + extra +
         "}";
}

// One "deltas" entry as published, with its signatures.
inline std::string delta_json(const DeltaOffer& delta, const std::vector<PolicySignature>& signatures) {
  return R"({"baseVersion": ")" + delta.base_version + R"(", "url": ")" + delta.url.url + R"(", "size": )" +
         std::to_string(delta.size) + R"(, "sha256": ")" + delta.sha256 + R"(", "signatures": )" +
         signatures_json(signatures) + "}";
}

// The members `, "deltas": [...]` for signed_policy's `extra`, each delta
// signed by `key` for the release.
inline std::string signed_deltas(const SignedRelease& release, const std::vector<DeltaOffer>& deltas,
                                 const SigningKey& key = test_signing_key()) {
  std::string out = R"(, "deltas": [)";
  for (std::size_t i = 0; i < deltas.size(); ++i) {
    out += (i ? ", " : "") + delta_json(deltas[i], {sign_delta(key, release, deltas[i], "2099-01-01T00:00:00Z")});
  }
  return out + "]";
}

}  // namespace velmor::download::testing
