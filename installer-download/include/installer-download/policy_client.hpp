#pragma once
// Asks the update API which installer is published, within the policy's
// time and size limits, and validates the answer. One attempt, no retry.

#include <chrono>
#include <span>
#include <string_view>

#include "installer-base/result.hpp"
#include "installer-download/https_client.hpp"
#include "installer-download/policy_acceptance.hpp"
#include "installer-download/release_signature.hpp"
#include "installer-download/update_policy.hpp"

namespace velmor::download {

// `now` is the system clock's time, sent as the request's `_t` and judging
// the signatures' expiry. The release is accepted only when one signature
// by one of `publisher_keys` verifies and expires, and only when it passes
// the context's version floor (in both modes).
base::Result<ResolvedRelease> fetch_policy(Network& network, const PolicyRequestContext& context,
                                           std::string_view api_base_address, std::string_view environment,
                                           std::span<const PublisherKey> publisher_keys,
                                           std::chrono::system_clock::time_point now);

}  // namespace velmor::download
