/*
 * Matches a host-order IPv4 address against a fixed table of prefixes, and writes such an address
 * as dotted text; neither function keeps state.
 */
#include "velmor-doh/public_ipv4.hpp"

#include <array>

namespace velmor::doh {

namespace {

// A base with bits set below its prefix would never match, and a prefix of 0 would shift by 32,
// which is undefined.
struct Range {
  std::uint32_t base;
  int prefix;
};

constexpr std::uint32_t ip(std::uint32_t a, std::uint32_t b, std::uint32_t c, std::uint32_t d) {
  return a << 24 | b << 16 | c << 8 | d;
}

constexpr std::array<Range, 12> kNotPublic{{
    {ip(0, 0, 0, 0), 8},
    {ip(10, 0, 0, 0), 8},
    {ip(100, 64, 0, 0), 10},
    {ip(127, 0, 0, 0), 8},
    {ip(169, 254, 0, 0), 16},
    {ip(172, 16, 0, 0), 12},
    {ip(192, 0, 2, 0), 24},
    {ip(192, 168, 0, 0), 16},
    {ip(198, 18, 0, 0), 15},
    {ip(198, 51, 100, 0), 24},
    {ip(203, 0, 113, 0), 24},
    {ip(224, 0, 0, 0), 3},
}};

}  // namespace

bool is_public_ipv4(std::uint32_t address) {
  for (const auto& range : kNotPublic) {
    const std::uint32_t mask = ~std::uint32_t{0} << (32 - range.prefix);
    if ((address & mask) == range.base) return false;
  }
  return true;
}

std::string format_ipv4(std::uint32_t address) {
  std::string text;
  for (int shift = 24; shift >= 0; shift -= 8) {
    if (shift != 24) text += '.';
    text += std::to_string(address >> shift & 0xFF);
  }
  return text;
}

}  // namespace velmor::doh
