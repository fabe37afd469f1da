#pragma once
// Whether a server certificate names an IPv4 address. The TLS layer checks
// only DNS names against the host when it verifies with its own trust
// anchors, so a server addressed by its IP address is checked here.

#include <string_view>

#include "installer-base/result.hpp"

namespace velmor::download::detail {

// `pem` is the leaf certificate; fails unless one of its subject
// alternative names is the IP address `dotted`.
base::Status certificate_names_ipv4(std::string_view pem, std::string_view dotted);

}  // namespace velmor::download::detail
