#pragma once
// What every request of a download shares: the loop it runs on, the
// observer, the user agent, the built-in trust anchors, the DNS-over-HTTPS
// lookup and the time limits. A request address gets a client of its own,
// its host resolved afresh.

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "installer-base/result.hpp"
#include "installer-download/address.hpp"
#include "installer-download/download_observer.hpp"
#include "installer-download/transfer_loop.hpp"
#include "velmor-doh/resolver.hpp"

namespace velmor::download {

inline constexpr std::string_view kDownloadCancelled = "installer download cancelled";

// Production values; tests shorten them.
struct Timings {
  std::chrono::milliseconds doh_deadline{5000};
  std::chrono::milliseconds hedge_delay{300};
  std::chrono::milliseconds policy_deadline{30000};
  std::chrono::milliseconds response_head{60000};
  std::chrono::milliseconds chunk_stall{60000};
  std::chrono::milliseconds connect{15000};
  std::chrono::milliseconds progress_heartbeat{250};
};

// Resolves one host through DNS over HTTPS on the loop by `deadline`;
// nothing when no usable answer came. Never fails.
using DohLookup =
    std::function<std::optional<doh::DohAnswer>(TransferLoop& loop, std::string_view host, TimePoint deadline)>;

struct Network {
  TransferLoop& loop;
  DownloadObserver& observer;
  std::string user_agent;
  std::string_view trust_anchors;  // PEM
  DohLookup doh;
  Timings timings;
};

// The request for `address` as the client for it sends it: the user agent,
// HTTPS only, no redirects, the connect limit, the trust anchors and, when
// DNS over HTTPS found a public IPv4 address for the host, that address.
// Fails with "download address has no host" or "installer download cancelled".
base::Result<RequestSpec> client_for_address(Network& network, const Address& address);

}  // namespace velmor::download
