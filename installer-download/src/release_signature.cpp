/*
 * Decides whether a list of signatures vouches for a statement. verify_statement pairs each entry
 * with the publisher key of the same id and lets judge rebuild the signed text, check the
 * signature and then weigh the expiry. One valid entry is enough; otherwise the verdicts gathered
 * on the way choose the error. verify_release applies this to a release, and other statements can
 * be checked by passing their own maker.
 */
#include <nettle/eddsa.h>

#include <algorithm>

#include "installer-download/release_signature.hpp"

namespace velmor::download {

namespace {

// Undated means the signature verifies but lacks the expiry that the rule requires.
enum class Verdict { Invalid, Expired, Undated, Valid };

Verdict judge(const StatementMaker& statement_for, const PolicySignature& entry, const PublisherKey& key,
              std::chrono::system_clock::time_point now, Expiry rule) {
  const auto signature = decode_base64(entry.signature);
  // The length must be checked first, because the verify call takes a bare pointer and reads a
  // fixed number of bytes.
  if (!signature || signature->size() != kEd25519SignatureSize) return Verdict::Invalid;
  std::optional<std::chrono::sys_seconds> expiry;
  if (entry.expires) {
    auto parsed = parse_expiry(*entry.expires);
    if (!parsed) return Verdict::Invalid;
    expiry = *parsed;
  }
  // Uses the expiry text as received, not the parsed time, since the signature covers those exact
  // characters.
  const auto statement = statement_for(entry.expires);
  if (!ed25519_sha512_verify(key.key.data(), statement.size(), reinterpret_cast<const std::uint8_t*>(statement.data()),
                             signature->data())) {
    return Verdict::Invalid;
  }
  // Only a signature that verifies can say it has expired, or that it never does.
  if (!expiry) return rule == Expiry::Required ? Verdict::Undated : Verdict::Valid;
  // The expiry moment itself is already too late: a signature that expires at 12:00:00 is valid at
  // 11:59:59 and expired at 12:00:00.
  return now >= *expiry ? Verdict::Expired : Verdict::Valid;
}

}  // namespace

base::Result<std::string> verify_statement(const StatementMaker& statement_for,
                                           std::span<const PolicySignature> signatures,
                                           std::span<const PublisherKey> keys,
                                           std::chrono::system_clock::time_point now, Expiry rule) {
  if (signatures.empty()) return base::fail("update policy signature is missing");
  bool expired = false, undated = false;
  for (const auto& entry : signatures) {
    const auto key = std::find_if(keys.begin(), keys.end(), [&](const auto& k) { return k.id == entry.key_id; });
    // An unknown key id is no error, so a policy can also carry signatures by keys this caller
    // does not have.
    if (key == keys.end()) continue;
    const auto verdict = judge(statement_for, entry, *key, now, rule);
    if (verdict == Verdict::Valid) return key->id;
    expired = expired || verdict == Verdict::Expired;
    undated = undated || verdict == Verdict::Undated;
  }
  // Expired outranks undated, and undated outranks invalid. One expired and one undated entry
  // report the expiry; entries with only unknown keys report an invalid signature.
  if (expired) return base::fail("update policy signature has expired");
  return base::fail(undated ? "update policy signature has no expiry" : "update policy signature is invalid");
}

base::Result<std::string> verify_release(const SignedRelease& release, std::span<const PolicySignature> signatures,
                                         std::span<const PublisherKey> keys, std::chrono::system_clock::time_point now,
                                         Expiry rule) {
  return verify_statement([&](std::optional<std::string_view> expires) { return release_statement(release, expires); },
                          signatures, keys, now, rule);
}

}  // namespace velmor::download
