#pragma once
// DNS query IDs from the system's CSPRNG.

#include <cstdint>

#include "installer-base/result.hpp"

namespace velmor::doh {

// A uniformly random 16-bit ID, drawn afresh on every call. Fails when the
// system's random source does: no ID is better than a guessable one.
base::Result<std::uint16_t> random_query_id();

}  // namespace velmor::doh
