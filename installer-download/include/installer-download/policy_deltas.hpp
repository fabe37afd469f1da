#pragma once
// The deltas a policy offers beside the full package: each turns an
// installation of one base version into the release. A delta has its own
// signed statement, binding it to the release (its version, size and
// SHA-256) and covering its base version, size and SHA-256, so that it is as
// trusted as the full package while the release statement, which installers
// without deltas verify, stays as it was.
//
// In the policy document, beside "release" and "signatures":
//   "deltas": [{"baseVersion": "6.0.0", "url": "https://...", "size": N,
//               "sha256": "<64 lower-case hex>", "signatures": [...]}, ...]

#include <chrono>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "installer-base/result.hpp"
#include "installer-download/address.hpp"
#include "installer-download/release_signature.hpp"

namespace velmor::download {

inline constexpr std::size_t kMaxPolicyDeltas = 16;

struct DeltaOffer {
  std::string base_version;
  Address url;
  std::uint64_t size = 0;
  std::string sha256;  // 64 lower-case hexadecimal digits

  bool operator==(const DeltaOffer&) const = default;
};

struct PublishedDelta {
  DeltaOffer offer;
  std::vector<PolicySignature> signatures;
};

// What the deltas list gave: the offers that passed the rules, and one text
// per entry (or for the whole list) that did not. Nothing here fails a
// policy: the full package is still there.
struct PolicyDeltas {
  std::vector<PublishedDelta> offered;
  std::vector<std::string> ignored;
};

// Reads "deltas" from an object policy document whose release is `release`
// (validated already). An entry is ignored, with its reason, when its base
// version fails the version number rule or is the release's own, its
// address fails the download address rule, its size is 0 or not smaller
// than the full package's, or its digest is not 64 lower-case hex digits;
// every entry of a base version given twice is ignored. A list that does
// not read, or holds more than kMaxPolicyDeltas entries, is ignored whole.
PolicyDeltas read_policy_deltas(std::string_view body, const SignedRelease& release);

// The signed text: the release's fields, then the delta's, one
// "name=value\n" line each, after its own format tag.
std::string delta_statement(const SignedRelease& release, const DeltaOffer& delta,
                            std::optional<std::string_view> expires);

// As verify_release, over the delta's statement; the texts name the delta:
// "delta for base <version>: update policy signature is ...".
base::Result<std::string> verify_delta(const SignedRelease& release, const PublishedDelta& delta,
                                       std::span<const PublisherKey> keys, std::chrono::system_clock::time_point now,
                                       Expiry expiry);

}  // namespace velmor::download
