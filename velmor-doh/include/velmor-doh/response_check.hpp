#pragma once
// The checks a DoH response passes before its address is used: the HTTP
// head, the body size, and the DNS answer against the query that was sent.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

#include "installer-base/result.hpp"
#include "velmor-doh/dns_message.hpp"

namespace velmor::doh {

// A body longer than this many bytes is refused while it is being read.
inline constexpr std::size_t kMaxDohBody = 65535;

// Failure texts of one query to one server.
inline constexpr std::string_view kHeadRejectedText = "DoH status or content type rejected";
inline constexpr std::string_view kBodyTooLargeText = "DoH body too large";
inline constexpr std::string_view kResponseMismatchText = "DNS response does not match query or failed";

// True when the Content-Type value is present, holds only visible ASCII,
// spaces and tabs, and its part before the first ";", without surrounding
// spaces and tabs, is exactly "application/dns-message" (case-sensitive).
bool accepts_content_type(std::optional<std::string_view> header);

// The first public address that the response gives for `host`, following
// CNAME records from the question name; nullopt when there is none. Only
// answer records of class IN with a TTL above 0 count. Fails with
// kResponseMismatchText unless the response carries `query_id`, is a
// standard response without truncation or error, and holds exactly the one
// question (host, A, IN), its name compared without regard to ASCII case.
base::Result<std::optional<std::uint32_t>> usable_address(const DnsMessage& response, std::uint16_t query_id,
                                                          std::string_view host);

}  // namespace velmor::doh
