// A DoH response body through the codec and the answer check, as the
// resolver reads it after a query of "host.example" with id 0x1234.
#include <cstdint>
#include <cstdlib>
#include <span>
#include <variant>

#include "velmor-doh/dns_message.hpp"
#include "velmor-doh/public_ipv4.hpp"
#include "velmor-doh/response_check.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace velmor::doh;
  auto message = decode_message(std::span(data, size));
  if (!message) {
    if (message.error().empty()) std::abort();
    return 0;
  }
  if (message->header.id != (data[0] << 8 | data[1])) std::abort();
  auto address = usable_address(*message, 0x1234, "host.example");
  if (!address) {
    if (address.error() != kResponseMismatchText) std::abort();
    return 0;
  }
  if (!*address) return 0;
  // The address must be public and come from a counting A record.
  if (!is_public_ipv4(**address)) std::abort();
  for (const auto& record : message->answers) {
    const auto* a = std::get_if<std::uint32_t>(&record.data);
    if (a && *a == **address && record.type == kTypeA && record.klass == kClassIn && record.ttl > 0) return 0;
  }
  std::abort();
}
