/*
 * Turns a policy body into an accepted policy by checking size, then content, then signature; the
 * first step that fails ends it with its error.
 */
#include "installer-download/policy_acceptance.hpp"

namespace velmor::download {

base::Result<AcceptedPolicy> accept_policy(std::string_view body, std::string_view policy_environment,
                                           std::span<const PublisherKey> keys,
                                           std::chrono::system_clock::time_point now) {
  if (body.size() > kMaxPolicyBody) return base::fail("update policy response is too large");
  auto document = read_policy(body, policy_environment);
  if (!document) return base::fail(document.error());
  // With Expiry::Required, a signature that verifies but carries no expiry is still refused.
  auto key = verify_release(document->signed_release, document->signatures, keys, now, Expiry::Required);
  if (!key) return base::fail(key.error());
  return AcceptedPolicy{std::move(*document), std::move(*key)};
}

}  // namespace velmor::download
