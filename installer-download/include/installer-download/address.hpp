#pragma once
// Request addresses and the two rules every download address and redirect
// target must pass. Parsing and reference resolution are libcurl's URL API.

#include <cstdint>
#include <string>
#include <string_view>

#include "installer-base/result.hpp"

namespace velmor::download {

// A parsed absolute URL, as the URL parser normalised it.
struct Address {
  std::string url;           // the whole address, query included
  std::string scheme;        // lower case
  std::string host;          // empty when the address has none
  std::uint16_t port = 443;  // explicit, else the scheme's default

  bool operator==(const Address&) const = default;
};

// Four decimal parts: what the URL parser leaves of an IPv4 literal host.
bool is_ipv4_literal(std::string_view host);

// An absolute URL of any scheme; the parser's error text on failure.
base::Result<Address> parse_address(std::string_view text);

// 443 for https and wss, 80 for http and ws, 21 for ftp, 443 otherwise.
std::uint16_t default_port(std::string_view scheme);

// HTTPS with a host, without user, password or fragment; a query is kept.
//   "invalid download address: <parser error>"
//   "download address must be HTTPS without credentials or fragment"
base::Result<Address> download_address(std::string_view text);

// `location` resolved against `current` (relative or absolute), then the
// download address rule. "invalid download redirect: <parser error>".
base::Result<Address> redirect_target(const Address& current, std::string_view location);

}  // namespace velmor::download
