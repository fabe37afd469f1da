#pragma once
// Bytes from the operating system's CSPRNG, for anything an attacker must
// not guess (DNS query ids, signing keys).

#include <cstdint>
#include <span>

#include "installer-base/result.hpp"

namespace velmor::base {

// Fills all of `out` or fails with "the system's random source failed"
// (and the system's reason where it gives one); never a partial or
// predictable fill that looks like success.
Status system_random(std::span<std::uint8_t> out);

}  // namespace velmor::base
