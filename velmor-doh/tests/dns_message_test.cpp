/*
 * Checks encode_query and decode_message against exact bytes, decoded fields and exact error
 * texts. Messages with sound framing can come from wire::Response; most broken ones are joined by
 * hand from message(), append() and label(), so that counts, lengths and pointers can contradict
 * the content. Compression offsets count from the start of the message, so whatever follows the
 * 12-byte header begins at offset 12. Changing the bytes in front of a pointer's target means
 * recomputing that pointer.
 */
#include "velmor-doh/dns_message.hpp"

#include <gtest/gtest.h>

#include "dns_builder.hpp"

namespace velmor::doh {
namespace {

using wire::Bytes;

// Folds success and failure into one string, so a table can expect "ok" in the same column as an
// error text.
std::string decode_error(const Bytes& bytes) {
  auto r = decode_message(bytes);
  return r ? "ok" : r.error();
}

// A header with the given counts, then `rest`.
Bytes message(std::uint16_t qd, std::uint16_t an, std::uint16_t ar, Bytes rest) {
  Bytes out;
  wire::put16(out, 0x1234);
  // A response with RD and RA set and RCODE 0, the same flags as a default wire::Response.
  wire::put16(out, 0x8180);
  wire::put16(out, qd);
  wire::put16(out, an);
  wire::put16(out, 0);
  wire::put16(out, ar);
  out.insert(out.end(), rest.begin(), rest.end());
  return out;
}

Bytes append(Bytes a, const Bytes& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// The length is not checked, so label(64) writes the length byte 0x40, the first value past the
// longest legal label.
Bytes label(std::size_t length, std::uint8_t fill = 'a') {
  Bytes out{static_cast<std::uint8_t>(length)};
  out.insert(out.end(), length, fill);
  return out;
}

const Bytes kTypeClass{0, 1, 0, 1};

TEST(EncodeQuery, WritesTheExactQuery) {
  auto q = encode_query(0x1234, "a.bc");
  ASSERT_TRUE(q) << q.error();
  // After the ID, 0x0100 sets RD alone; then come one question, three zero counts, the name, and
  // type A with class IN.
  EXPECT_EQ(*q, (Bytes{0x12, 0x34, 0x01, 0x00, 0, 1, 0, 0, 0, 0, 0, 0, 1, 'a', 2, 'b', 'c', 0, 0, 1, 0, 1}));
}

TEST(EncodeQuery, DecodesToItsOwnHeaderAndQuestion) {
  auto q = encode_query(0xBEEF, "Host.Example.");
  ASSERT_TRUE(q) << q.error();
  auto m = decode_message(*q);
  ASSERT_TRUE(m) << m.error();
  EXPECT_EQ(m->header, (DnsHeader{.id = 0xBEEF, .rd = true}));
  // The final dot is gone from the decoded name, while the capitals survive: case is left for a
  // later comparison to fold.
  EXPECT_EQ(m->questions, (std::vector<DnsQuestion>{{"Host.Example", kTypeA, kClassIn}}));
  EXPECT_TRUE(m->answers.empty());
}

TEST(EncodeQuery, NameRules) {
  const std::string l63(63, 'a');
  // Three labels of 1 + 63 bytes, one of 1 + 61 and the closing zero: 192 + 62 + 1 = 255. One more
  // letter makes 256, the first length refused.
  const std::string longest = l63 + "." + l63 + "." + l63 + "." + std::string(61, 'b');  // 255 bytes on the wire
  // Hosts here are plain text without escapes, so a backslash is just an invalid character. One
  // final dot is dropped before the labels are judged: "." is left empty, while "host.example.."
  // still has an empty label. The NUL case passes its length explicitly, since the string would
  // otherwise end at the NUL.
  const std::vector<std::pair<std::string, std::string>> cases{
      {"host.example", "ok"},
      {"x", "ok"},
      {"xn--bcher-kva.example_1-2", "ok"},
      {l63 + ".example", "ok"},
      {longest, "ok"},
      {longest + ".", "ok"},
      {"", "DNS name is empty"},
      {".", "DNS name is empty"},
      {"host..example", "DNS name has an empty label"},
      {".host", "DNS name has an empty label"},
      {"host.example..", "DNS name has an empty label"},
      {l63 + "a.example", "DNS label is longer than 63 bytes"},
      {longest + "b", "DNS name is longer than 255 bytes"},
      {"a b.example", "DNS name has an invalid character"},
      {"a\\.b", "DNS name has an invalid character"},
      {"caf\xC3\xA9.example", "DNS name has an invalid character"},
      {std::string("a\0b", 3), "DNS name has an invalid character"},
      {"a\x7F", "DNS name has an invalid character"},
  };
  for (const auto& [host, expected] : cases) {
    auto q = encode_query(1, host);
    EXPECT_EQ(q ? "ok" : q.error(), expected) << host;
  }
  // The final dot is the same name.
  EXPECT_EQ(encode_query(7, "host.example."), encode_query(7, "host.example"));
}

TEST(DecodeMessage, ReadsEveryHeaderBit) {
  const std::vector<std::pair<std::uint16_t, DnsHeader>> cases{
      {0x0000, {}},
      {0x8000, {.qr = true}},
      {0x7800, {.opcode = 15}},
      {0x0800, {.opcode = 1}},
      {0x0400, {.aa = true}},
      {0x0200, {.tc = true}},
      {0x0100, {.rd = true}},
      {0x0080, {.ra = true}},
      {0x0070, {}},  // Z, AD, CD
      {0x000F, {.rcode = 15}},
      {0x0003, {.rcode = 3}},
  };
  for (const auto& [flags, expected] : cases) {
    Bytes bytes = wire::Response{.id = 0xABCD}.bytes();
    // The flags are patched into bytes 2 and 3 because Response sets RD and RA by itself and has
    // no AA field. The rest stays a valid message, so a failure can only come from reading the
    // flags.
    bytes[2] = static_cast<std::uint8_t>(flags >> 8);
    bytes[3] = static_cast<std::uint8_t>(flags);
    auto m = decode_message(bytes);
    ASSERT_TRUE(m) << m.error();
    auto want = expected;
    want.id = 0xABCD;
    EXPECT_EQ(m->header, want) << std::hex << flags;
  }
}

TEST(DecodeMessage, FollowsCompressionPointersBackwards) {
  Bytes rest{4, 'h', 'o', 's', 't', 7, 'e', 'x', 'a', 'm', 'p', 'l', 'e', 0, 0, 1, 0, 1};        // question at 12
  // The question is 14 bytes of name plus 4, so this record starts at 30. Its owner pointer, type,
  // class, TTL (0x012C = 300) and length take 12 bytes, which puts the CNAME target at 42.
  rest = append(rest, {0xC0, 12, 0, 5, 0, 1, 0, 0, 1, 0x2C, 0, 6, 3, 'c', 'd', 'n', 0xC0, 12});  // target at 42
  // This owner takes two jumps: 42 gives "cdn", and the pointer after it leads to 12 for
  // "host.example".
  rest = append(rest, {0xC0, 42, 0, 1, 0, 1, 0, 0, 0, 60, 0, 4, 5, 6, 7, 8});
  auto m = decode_message(message(1, 2, 0, rest));
  ASSERT_TRUE(m) << m.error();
  EXPECT_EQ(m->questions, (std::vector<DnsQuestion>{{"host.example", kTypeA, kClassIn}}));
  EXPECT_EQ(m->answers, (std::vector<DnsRecord>{{"host.example", kTypeCname, kClassIn, 300, "cdn.host.example"},
                                                {"cdn.host.example", kTypeA, kClassIn, 60, 0x05060708u}}));
}

TEST(DecodeMessage, WritesOddLabelBytesEscaped) {
  // A dot inside a label, a backslash, a space, a NUL, 0xFF and a plain letter, each in a label
  // whose length byte is written out.
  Bytes name{3, 'a', '.', 'b', 1, '\\', 1, ' ', 1, 0, 1, 0xFF, 1, 'Z', 0};
  auto m = decode_message(message(2, 0, 0, append(append(name, kTypeClass), {0, 0, 1, 0, 1})));
  ASSERT_TRUE(m) << m.error();
  ASSERT_EQ(m->questions.size(), 2u);
  // Printable specials take just a backslash, while other bytes, the space included, become three
  // decimal digits: 0x20 is \032 and 0xFF is \255.
  EXPECT_EQ(m->questions[0].name, "a\\.b.\\\\.\\032.\\000.\\255.Z");
  // The second question's name is a lone zero byte. The root is the one name here written with a
  // final dot.
  EXPECT_EQ(m->questions[1].name, ".");
}

TEST(DecodeMessage, KeepsOtherTypesOpaqueAndWalksEverySection) {
  wire::Response r;
  r.answers = {{"host.example", 16, kClassIn, 300, {3, 'a', 'b', 'c'}}, wire::a("host.example", "1.2.3.4", 0x80000001)};
  r.authority = {{"example", 2, kClassIn, 300, {0}}};
  r.additional = {wire::a("ns.example", "5.6.7.8")};
  auto m = decode_message(r.bytes());
  ASSERT_TRUE(m) << m.error();
  ASSERT_EQ(m->answers.size(), 2u);
  EXPECT_TRUE(std::holds_alternative<OpaqueData>(m->answers[0].data));
  EXPECT_EQ(m->answers[1].ttl, 0u) << "a TTL with the top bit set counts as zero";

  // The sections after the answers are checked as strictly.
  r.additional = {{"ns.example", kTypeA, kClassIn, 300, {1, 2, 3}}};
  // The bad record sits in the last section, so reaching this error also takes a walk past the
  // answers and the authority record.
  EXPECT_EQ(decode_error(r.bytes()), "DNS A record data is not 4 bytes");
}

TEST(DecodeMessage, RefusesBrokenMessages) {
  const Bytes q{1, 'a', 0, 0, 1, 0, 1};  // question "a" at 12..18
  const Bytes l63 = label(63);
  // 64 * 3 + 61 + 1: a name of 254 bytes at 12
  const Bytes name254 = append(append(append(l63, l63), append(l63, label(60))), {0});
  // 3 * 64 + 62 + 1 = 255 bytes, the longest name accepted; name256 has one byte more.
  const Bytes name255 = append(append(append(l63, l63), append(l63, label(61))), {0});
  const Bytes name256 = append(append(append(l63, l63), append(l63, label(62))), {0});
  // Owner pointer to 12, type A, class IN, TTL 60. It stops before the data length so that each
  // case can append its own, right or wrong.
  const Bytes a_head{0xC0, 12, 0, 1, 0, 1, 0, 0, 0, 60};

  // Pointers are judged by direction: one at 12 aiming at 14 is refused although a good question
  // lies there, and 0xFFFF, offset 16383, counts as forward too. A pointer to the start of its own
  // name is a loop. The reserved type 0x80 gets the error of a too long label. The length limit
  // covers the expanded name: "x" adds 2 bytes to the 254 behind the pointer, making 256.
  const std::vector<std::tuple<std::string, Bytes, std::string>> cases{
      {"nothing", {}, "DNS message truncated"},
      {"header of 11 bytes", Bytes(11, 0), "DNS message truncated"},
      {"question counted, absent", message(1, 0, 0, {}), "DNS message truncated"},
      {"label runs off the end", message(1, 0, 0, {5, 'h', 'o'}), "DNS message truncated"},
      {"name without its end", message(1, 0, 0, {1, 'a'}), "DNS message truncated"},
      {"question without class", message(1, 0, 0, {1, 'a', 0, 0, 1}), "DNS message truncated"},
      {"half a pointer", message(1, 0, 0, {0xC0}), "DNS message truncated"},
      {"pointer to itself", message(1, 0, 0, {0xC0, 12}), "DNS name compression loop"},
      {"pointer into its own name", message(1, 0, 0, {1, 'a', 0xC0, 12}), "DNS name compression loop"},
      {"forward pointer", message(1, 0, 0, append({0xC0, 14}, q)), "DNS name compression pointer points forward"},
      {"pointer past the end", message(1, 0, 0, {0xFF, 0xFF}), "DNS name compression pointer points forward"},
      {"label of 64", message(1, 0, 0, append(label(64), {0, 0, 1, 0, 1})), "DNS label is longer than 63 bytes"},
      {"reserved label type", message(1, 0, 0, {0x80, 0, 0, 1, 0, 1}), "DNS label is longer than 63 bytes"},
      {"name of 255", message(1, 0, 0, append(name255, kTypeClass)), "ok"},
      {"name of 256", message(1, 0, 0, append(name256, kTypeClass)), "DNS name is longer than 255 bytes"},
      {"name of 256 through a pointer",
       message(1, 1, 0, append(append(name254, kTypeClass), {1, 'x', 0xC0, 12, 0, 16, 0, 1, 0, 0, 0, 1, 0, 0})),
       "DNS name is longer than 255 bytes"},
      {"A data of 3", message(1, 1, 0, append(q, append(a_head, {0, 3, 1, 2, 3}))), "DNS A record data is not 4 bytes"},
      {"A data of 5", message(1, 1, 0, append(q, append(a_head, {0, 5, 1, 2, 3, 4, 5}))),
       "DNS A record data is not 4 bytes"},
      {"data past the end", message(1, 1, 0, append(q, append(a_head, {0, 4, 1, 2}))), "DNS message truncated"},
      {"record cut in its fixed part", message(1, 1, 0, append(q, {0xC0, 12, 0, 1, 0, 1, 0, 0, 0})),
       "DNS message truncated"},
      {"answer counted, absent", message(1, 2, 0, append(q, append(a_head, {0, 4, 1, 2, 3, 4}))),
       "DNS message truncated"},
      {"additional counted, absent", message(1, 1, 1, append(q, append(a_head, {0, 4, 1, 2, 3, 4}))),
       "DNS message truncated"},
      {"counts all 65535", message(0xFFFF, 0xFFFF, 0xFFFF, q), "DNS message truncated"},
      {"a byte after the last record", message(1, 1, 0, append(q, append(a_head, {0, 4, 1, 2, 3, 4, 0}))),
       "DNS message has trailing bytes"},
      {"CNAME data longer than its name",
       message(1, 1, 0, append(q, {0xC0, 12, 0, 5, 0, 1, 0, 0, 0, 60, 0, 4, 0xC0, 12, 0, 0})),
       "DNS CNAME record data is not one name"},
      {"CNAME data shorter than its name",
       message(1, 1, 0, append(q, {0xC0, 12, 0, 5, 0, 1, 0, 0, 0, 60, 0, 1, 1, 'b', 0})),
       "DNS CNAME record data is not one name"},
      {"over 65535 bytes", Bytes(65536, 0), "DNS message is longer than 65535 bytes"},
  };
  // The last case has zero counts and would otherwise have trailing bytes, so its expected text
  // also fixes that the size is judged first.
  for (const auto& [what, bytes, expected] : cases) EXPECT_EQ(decode_error(bytes), expected) << what;
}

// Each pointer jumps further back, so none loops; a long chain of pointers
// to pointers is cut off all the same.
TEST(DecodeMessage, BoundsChainsOfPointers) {
  auto chain = [](std::size_t links) {
    // question "a" at 12; a TXT record whose data holds the chain, each
    // pointer aiming at the one before it, the first at the question name;
    // then a record named by a pointer to the last link.
    Bytes rest{1, 'a', 0, 0, 1, 0, 1, 0xC0, 12, 0, 16, 0, 1, 0, 0, 0, 1};
    wire::put16(rest, static_cast<std::uint16_t>(2 * links));
    // Taken after the data length is written, so it is the offset of the first link: 12 + 19 = 31.
    // Link i then sits at 31 + 2 * i.
    const std::size_t first = 12 + rest.size();
    for (std::size_t i = 0; i < links; ++i)
      wire::put16(rest, static_cast<std::uint16_t>(0xC000 | (i == 0 ? 12 : first + 2 * (i - 1))));
    // The last record's owner adds one pointer of its own to the chain. With 127 links it aims at
    // 31 + 2 * 126 = 283, well within the 14 bits of an offset.
    wire::put16(rest, static_cast<std::uint16_t>(0xC000 | (first + 2 * (links - 1))));
    rest = append(rest, {0, 16, 0, 1, 0, 0, 0, 1, 0, 0});
    return message(1, 2, 0, rest);
  };
  // TXT data stays opaque, so the links are not followed while the first record is read, only
  // through the second record's owner.
  auto m = decode_message(chain(127));  // 128 pointers for the last owner
  ASSERT_TRUE(m) << m.error();
  EXPECT_EQ(m->answers.at(1).owner, "a");
  // One more link makes 129 pointers for that owner, the first count refused. Both sides of the
  // limit are tested, so moving it means changing both numbers.
  EXPECT_EQ(decode_error(chain(128)), "DNS name has too many compression pointers");
}

}  // namespace
}  // namespace velmor::doh
