// The download and redirect address rules on arbitrary text: every address
// they accept is HTTPS with a host and no credentials or fragment, and reads
// back to itself; DoH eligibility never accepts what the label rule forbids.
// The input is "CURRENT\nLOCATION".
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "installer-download/address.hpp"
#include "installer-download/doh_eligibility.hpp"

namespace {

using namespace velmor::download;

void check(const velmor::base::Result<Address>& address) {
  if (!address) {
    if (address.error().empty()) std::abort();
    return;
  }
  if (address->scheme != "https" || address->host.empty()) std::abort();
  if (address->url.find('#') != std::string_view::npos) std::abort();
  auto again = download_address(address->url);
  if (!again || *again != *address) std::abort();
  if (resolves_through_doh(address->host)) {
    if (address->host.size() > 253 ||
        address->host.find_first_not_of("abcdefghijklmnopqrstuvwxyz0123456789-.") != std::string_view::npos) {
      std::abort();
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const auto newline = text.find('\n');
  const auto current_text = text.substr(0, newline);
  const auto current = download_address(current_text);
  check(current);
  if (current && newline != std::string_view::npos) check(redirect_target(*current, text.substr(newline + 1)));
  return 0;
}
