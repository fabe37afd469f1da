#pragma once
// The values this build was made for (deploy/production or deploy/test):
// where the update API is, which DNS-over-HTTPS servers to ask, which
// roots alone vouch for every server, and whose keys sign the releases.

#include <string_view>
#include <vector>

#include "velmor-doh/query_transport.hpp"

namespace velmor::deployment {

// The environment name this build is made for; its entry of the API base
// table is used, and it is sent in the user agent.
inline constexpr std::string_view kEnvironment = "pro";

// "production" or "test".
std::string_view name();

// The JSON table of API base addresses by environment name.
std::string_view api_bases();

// PEM: the built-in public roots (the test root in the test deployment).
std::string_view trust_anchors();

// PEM: the publisher's Ed25519 public keys, one of which must have signed
// every release this build installs.
std::string_view publisher_keys();

// The primary DoH server with its pinned certificate alone, then the two
// fallbacks with the built-in roots.
std::vector<doh::DohServer> doh_servers();

}  // namespace velmor::deployment
