#pragma once
// Hedged DNS-over-HTTPS resolution of host names to one public IPv4 address
// each: the primary server first, the fallbacks after the hedge delay or as
// soon as the primary has given up.

#include <chrono>
#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <vector>

#include "velmor-doh/query_transport.hpp"

namespace velmor::doh {

inline constexpr std::chrono::milliseconds kHedgeDelay{300};

struct DohAnswer {
  std::string host;
  std::string address;  // dotted decimal
  std::string server;   // label of the server that gave it
  bool operator==(const DohAnswer&) const = default;
};

// Looks up every distinct host concurrently on `transport`, `servers[0]`
// being the primary and the rest the fallbacks in the order they are
// started. `next_id` gives the ID of every query to every server; when it
// fails, the lookup that asked ends without an answer. Returns at
// most one answer per host, sorted by host (bytewise); a host without a
// usable answer is simply missing, as failures are never reported. Returns
// when every lookup has ended or at `deadline`, whichever is first, with no
// query of its own left running.
std::vector<DohAnswer> resolve(QueryTransport& transport, std::span<const DohServer> servers,
                               std::span<const std::string> hosts, QueryTransport::TimePoint deadline,
                               const std::function<base::Result<std::uint16_t>()>& next_id,
                               std::chrono::milliseconds hedge_delay = kHedgeDelay);

}  // namespace velmor::doh
