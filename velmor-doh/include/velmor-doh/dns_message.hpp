#pragma once
// The DNS wire format (RFC 1035 section 4) as far as DoH needs it: one A
// question out; header, questions and answer records back.

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "installer-base/result.hpp"

namespace velmor::doh {

inline constexpr std::uint16_t kTypeA = 1;
inline constexpr std::uint16_t kTypeCname = 5;
inline constexpr std::uint16_t kClassIn = 1;
inline constexpr std::size_t kMaxDnsMessage = 65535;

struct DnsHeader {
  std::uint16_t id = 0;
  bool qr = false;
  std::uint8_t opcode = 0;  // 4 bits
  bool aa = false;
  bool tc = false;
  bool rd = false;
  bool ra = false;
  std::uint8_t rcode = 0;  // 4 bits
  bool operator==(const DnsHeader&) const = default;
};

// Names are in master-file form without the final dot ("." for the root):
// "." and "\" inside a label are written "\." and "\\", bytes outside
// visible ASCII as "\DDD" (decimal). Case is kept as on the wire.
struct DnsQuestion {
  std::string name;
  std::uint16_t type = 0;
  std::uint16_t klass = 0;
  bool operator==(const DnsQuestion&) const = default;
};

struct OpaqueData {
  bool operator==(const OpaqueData&) const = default;
};

// `data` holds the address (a.b.c.d as a<<24|b<<16|c<<8|d) for type A, the
// decompressed target name for CNAME, OpaqueData for every other type.
struct DnsRecord {
  std::string owner;
  std::uint16_t type = 0;
  std::uint16_t klass = 0;
  std::uint32_t ttl = 0;
  std::variant<OpaqueData, std::uint32_t, std::string> data;
  bool operator==(const DnsRecord&) const = default;
};

// Authority and additional records are checked for structure, not kept.
struct DnsMessage {
  DnsHeader header;
  std::vector<DnsQuestion> questions;
  std::vector<DnsRecord> answers;
};

// A standard query with recursion desired and one question (host, A, IN),
// no EDNS. `host` is dotted text of visible ASCII without backslashes; one
// final dot is allowed and changes nothing. Fails with "DNS name is empty",
// "DNS name has an empty label", "DNS name has an invalid character",
// "DNS label is longer than 63 bytes" or "DNS name is longer than 255 bytes".
base::Result<std::vector<std::uint8_t>> encode_query(std::uint16_t id, std::string_view host);

// Reads a whole message: every section is walked, and bytes after the last
// counted record are refused. Errors are one line starting with "DNS ".
base::Result<DnsMessage> decode_message(std::span<const std::uint8_t> bytes);

}  // namespace velmor::doh
