#pragma once
// What an installer makes of an update policy body before it downloads:
// the document read and validated, and the release signed by one of its
// publisher keys. The packer runs the same acceptance on what it writes.

#include <chrono>
#include <cstddef>
#include <span>
#include <string>
#include <string_view>

#include "installer-base/result.hpp"
#include "installer-download/release_signature.hpp"
#include "installer-download/update_policy.hpp"

namespace velmor::download {

inline constexpr std::size_t kMaxPolicyBody = 65536;

struct AcceptedPolicy {
  PolicyDocument document;
  std::string key_id;  // of the signature that verified
};

// `policy_environment` is the name policies use ("prod", "pre", "test").
// Fails with "update policy response is too large", the reader's error, or
// the verifier's ("update policy signature is missing", "... is invalid",
// "... has expired", "... has no expiry"). The version floor is the caller's.
base::Result<AcceptedPolicy> accept_policy(std::string_view body, std::string_view policy_environment,
                                           std::span<const PublisherKey> keys,
                                           std::chrono::system_clock::time_point now);

}  // namespace velmor::download
