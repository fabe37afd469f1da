#pragma once
// Which hosts are resolved through DNS over HTTPS before a request; every
// other host goes straight to the system resolver.

#include <string_view>

namespace velmor::download {

// 1 to 253 characters with a dot, not an IP literal, not under .local or
// .localhost, every label 1 to 63 of a-z, 0-9 and '-' without a '-' at
// either end. The host as the URL parser stores it (lower case, ASCII).
bool resolves_through_doh(std::string_view host);

}  // namespace velmor::download
