/*
 * Turns a Response into wire bytes: bytes() writes the 12-byte header, the questions and then the
 * three record sections, with put16, put32 and put_name doing the encoding. Records hold
 * ready-made rdata, which a() and cname() encode from text and which a test can fill by hand when
 * it wants malformed data. The header counts come from the vector sizes, so a message whose counts
 * disagree with its content has to be put together without Response.
 */
#pragma once
// DNS messages for tests, written field by field so that a case can state
// a response as a short table row. Names are written without compression;
// "\." inside a name is a dot within a label.

#include <charconv>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "velmor-doh/dns_message.hpp"

namespace velmor::doh::wire {

using Bytes = std::vector<std::uint8_t>;

// Network byte order, high byte first: 0x1234 becomes 0x12, 0x34.
inline void put16(Bytes& out, std::uint16_t v) {
  out.push_back(static_cast<std::uint8_t>(v >> 8));
  out.push_back(static_cast<std::uint8_t>(v));
}

inline void put32(Bytes& out, std::uint32_t v) {
  put16(out, static_cast<std::uint16_t>(v >> 16));
  put16(out, static_cast<std::uint16_t>(v));
}

// Writes length-prefixed labels and a closing zero byte: "host.example" gives 4 host 7 example 0.
// Lengths are not checked, so the caller must keep labels to 1..63 bytes. The root name is the
// empty string; "." would give two zero bytes.
inline void put_name(Bytes& out, std::string_view name) {
  std::string label;
  auto flush = [&] {
    out.push_back(static_cast<std::uint8_t>(label.size()));
    out.insert(out.end(), label.begin(), label.end());
    label.clear();
  };
  for (std::size_t i = 0; i < name.size(); ++i) {
    // The byte after a backslash is taken literally, so "a\.b" is one label of 3 bytes. Decimal
    // escapes such as "\032" are not understood here: that one would add the characters 0, 3 and
    // 2.
    if (name[i] == '\\' && i + 1 < name.size()) {
      label += name[++i];
    } else if (name[i] == '.') {
      flush();
    } else {
      label += name[i];
    }
  }
  // A final dot has already flushed the last label, so "host." and "host" give the same bytes.
  if (!label.empty()) flush();
  out.push_back(0);
}

inline std::uint32_t ipv4(std::string_view text) {
  std::uint32_t address = 0;
  const char* p = text.data();
  const char* end = text.data() + text.size();
  for (int i = 0; i < 4; ++i) {
    unsigned part = 0;
    auto [next, ec] = std::from_chars(p, end, part);
    // The test for the end comes before the dereference, because text such as "1.2" stops right at
    // the end of the view.
    if (ec != std::errc() || part > 255 || (i < 3 && (next == end || *next != '.'))) {
      throw std::invalid_argument("not an IPv4 address: " + std::string(text));
    }
    address = address << 8 | part;
    p = i < 3 ? next + 1 : next;
  }
  if (p != end) throw std::invalid_argument("not an IPv4 address: " + std::string(text));
  return address;
}

inline constexpr std::uint16_t kClassCh = 3;

struct Record {
  std::string owner;
  std::uint16_t type = kTypeA;
  std::uint16_t klass = kClassIn;
  std::uint32_t ttl = 300;
  Bytes rdata;
};

inline Record a(std::string owner, std::string_view address, std::uint32_t ttl = 300, std::uint16_t klass = kClassIn) {
  Bytes rdata;
  put32(rdata, ipv4(address));
  return {std::move(owner), kTypeA, klass, ttl, std::move(rdata)};
}

inline Record cname(std::string owner, std::string_view target, std::uint32_t ttl = 300,
                    std::uint16_t klass = kClassIn) {
  Bytes rdata;
  put_name(rdata, target);
  return {std::move(owner), kTypeCname, klass, ttl, std::move(rdata)};
}

struct Question {
  std::string name;
  std::uint16_t type = kTypeA;
  std::uint16_t klass = kClassIn;
};

// The default is a good answer's frame for id 0x1234 and "host.example".
struct Response {
  std::uint16_t id = 0x1234;
  bool qr = true;
  std::uint8_t opcode = 0;
  bool tc = false;
  std::uint8_t rcode = 0;
  std::vector<Question> questions{{"host.example"}};
  std::vector<Record> answers{};
  std::vector<Record> authority{};
  std::vector<Record> additional{};

  Bytes bytes() const {
    Bytes out;
    put16(out, id);
    // QR is bit 15, the opcode bits 14..11, TC bit 9 and RCODE the low four. RD (0x0100) and RA
    // (0x0080) are set whatever the fields say, so the defaults give 0x8180.
    put16(out, static_cast<std::uint16_t>((qr ? 0x8000 : 0) | (opcode & 0xF) << 11 | (tc ? 0x0200 : 0) | 0x0100 |
                                          0x0080 | (rcode & 0xF)));
    put16(out, static_cast<std::uint16_t>(questions.size()));
    put16(out, static_cast<std::uint16_t>(answers.size()));
    put16(out, static_cast<std::uint16_t>(authority.size()));
    put16(out, static_cast<std::uint16_t>(additional.size()));
    for (const auto& q : questions) {
      put_name(out, q.name);
      put16(out, q.type);
      put16(out, q.klass);
    }
    for (const auto* section : {&answers, &authority, &additional}) {
      for (const auto& r : *section) {
        put_name(out, r.owner);
        put16(out, r.type);
        put16(out, r.klass);
        put32(out, r.ttl);
        // The length follows the actual rdata, so an A record given 3 bytes is still framed
        // consistently.
        put16(out, static_cast<std::uint16_t>(r.rdata.size()));
        out.insert(out.end(), r.rdata.begin(), r.rdata.end());
      }
    }
    return out;
  }
};

}  // namespace velmor::doh::wire
