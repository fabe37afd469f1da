#pragma once
// The checks of the server's certificate that the Windows TLS layer does not
// make when it verifies against the program's own trust anchors: the
// certificate is taken from the TLS context itself, since the list of
// certificates the server sent comes in an order that differs between
// Windows versions and may carry anything the server appended.

#include <string_view>

#include "installer-base/result.hpp"

typedef void CURL;

namespace velmor::download::detail {

// The connection of `easy` (which must use Schannel) must have TLS 1.2 or
// newer, and the certificate the server proved it holds the key of must
// allow server authentication
// (an extended key usage of server authentication, or none), and with
// `ipv4` (the host, when it is an IPv4 address) name that address among its
// subject alternative names.
base::Status check_server_certificate(CURL* easy, std::string_view ipv4);

}  // namespace velmor::download::detail
