#pragma once
// Which IPv4 addresses from a DoH answer may be connected to.

#include <cstdint>
#include <string>

namespace velmor::doh {

// `address` in host order: a.b.c.d is a<<24 | b<<16 | c<<8 | d. False for
// this network, private, shared, loopback, link-local, documentation,
// benchmarking, multicast and reserved ranges (224.0.0.0/3, up to and
// including 255.255.255.255); true for everything else.
bool is_public_ipv4(std::uint32_t address);

// Dotted decimal without leading zeros: "192.0.0.8".
std::string format_ipv4(std::uint32_t address);

}  // namespace velmor::doh
