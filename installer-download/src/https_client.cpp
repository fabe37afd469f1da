/*
 * Builds the request for one address: DoH lookup if the host qualifies and a lookup is configured,
 * then the caller's user agent, trust anchors and connect timeout. Without a DoH answer the
 * request goes out with no fixed IPv4.
 */
#include "installer-download/https_client.hpp"

#include "installer-download/doh_eligibility.hpp"

namespace velmor::download {

base::Result<RequestSpec> client_for_address(Network& network, const Address& address) {
  if (address.host.empty()) return base::fail("download address has no host");
  std::optional<doh::DohAnswer> answer;
  const bool doh = resolves_through_doh(address.host) && network.doh;
  if (doh) answer = network.doh(network.loop, address.host, network.loop.now() + network.timings.doh_deadline);
  // Checked after the lookup, which may have waited up to doh_deadline, so a cancel during it is
  // not followed by a request.
  if (network.observer.is_cancelled()) return base::fail(std::string(kDownloadCancelled));
  if (!is_header_value(network.user_agent)) {
    return base::fail("failed to build the HTTP client: the User-Agent is not a valid header value");
  }
  RequestSpec spec;
  spec.address = address;
  spec.user_agent = network.user_agent;
  spec.trust_anchors = network.trust_anchors;
  spec.connect_timeout = network.timings.connect;
  if (doh) {
    if (answer) {
      network.observer.log("DoH resolved " + address.host + " to " + answer->address + " via " + answer->server);
      spec.resolved_ipv4 = answer->address;
    } else {
      network.observer.log("DoH found no public IPv4 for " + address.host + "; falling back to system DNS");
    }
  }
  return spec;
}

}  // namespace velmor::download
