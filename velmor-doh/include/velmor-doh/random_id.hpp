#pragma once
// DNS query IDs from the system's CSPRNG.

#include <cstdint>

namespace velmor::doh {

// A uniformly random 16-bit ID, drawn afresh on every call. Aborts the
// process when the system's random source fails: no ID is better than a
// guessable one.
std::uint16_t random_query_id();

}  // namespace velmor::doh
