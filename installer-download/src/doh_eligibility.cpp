/*
 * Accepts a host name for DoH when it has at least two dot-separated labels of lower-case letters,
 * digits and inner hyphens, and is neither an IPv4 literal nor a local name.
 */
#include "installer-download/doh_eligibility.hpp"

#include "installer-download/address.hpp"

#include <cstddef>

namespace velmor::download {

namespace {

bool ends_with(std::string_view text, std::string_view tail) {
  return text.size() >= tail.size() && text.substr(text.size() - tail.size()) == tail;
}

bool is_label(std::string_view label) {
  if (label.empty() || label.size() > 63 || label.front() == '-' || label.back() == '-') return false;
  for (const char c : label) {
    if (!((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-')) return false;
  }
  return true;
}

}  // namespace

bool resolves_through_doh(std::string_view host) {
  if (host.empty() || host.size() > 253 || host.find('.') == std::string_view::npos) return false;
  if (is_ipv4_literal(host) || ends_with(host, ".local") || ends_with(host, ".localhost")) return false;
  // The bound includes host.size() so that a trailing dot is seen: "a.b." starts labels at 0, 2
  // and 4, and the empty one at 4 is refused.
  for (std::size_t start = 0; start <= host.size();) {
    auto end = host.find('.', start);
    if (end == std::string_view::npos) end = host.size();
    if (!is_label(host.substr(start, end - start))) return false;
    start = end + 1;
  }
  return true;
}

}  // namespace velmor::download
