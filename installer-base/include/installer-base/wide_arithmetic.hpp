#pragma once
// Products of two 64-bit counts (bytes done × a scale) that must not wrap.

#include <cstdint>

namespace velmor::base {

__extension__ using Wide = unsigned __int128;

// value × numerator ÷ denominator, rounded down; the caller keeps the result
// within 64 bits (numerator ≤ denominator, or a small scale).
constexpr std::uint64_t mul_div(std::uint64_t value, std::uint64_t numerator, std::uint64_t denominator) {
  return static_cast<std::uint64_t>(static_cast<Wide>(value) * numerator / denominator);
}

// The same, rounded up.
constexpr std::uint64_t mul_div_up(std::uint64_t value, std::uint64_t numerator, std::uint64_t denominator) {
  return static_cast<std::uint64_t>((static_cast<Wide>(value) * numerator + denominator - 1) / denominator);
}

// Whether a × b stays below `limit`, computed without wrapping.
constexpr bool product_below(std::uint64_t a, std::uint64_t b, std::uint64_t limit) {
  return static_cast<Wide>(a) * b < limit;
}

}  // namespace velmor::base
