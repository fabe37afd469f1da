/*
 * Tests the checks a DoH reply passes before its address is used: the Content-Type header, the
 * match with the query, and the choice of an address. Most DNS cases are built as a
 * wire::Response, encoded, decoded again and given to usable_address, with outcome() turning the
 * result into one string that a table row can hold. A reply that does not match the query is an
 * error, while a matching reply without a usable address is the ordinary result "none". The last
 * test skips the encoding to reach records whose type and data disagree.
 */
#include "velmor-doh/response_check.hpp"

#include <gtest/gtest.h>

#include "dns_builder.hpp"
#include "velmor-doh/public_ipv4.hpp"

namespace velmor::doh {
namespace {

using wire::a;
using wire::cname;
using wire::kClassCh;
using wire::Response;

// Every kind of mismatch gives this same text, so a failing row is told apart by its description
// and not by the error.
const std::string kMismatch(kResponseMismatchText);

// The response as the resolver reads it: decoded from the wire, then
// checked against a query for "host.example" with id 0x1234.
std::string outcome(const Response& response, std::string_view host = "host.example") {
  const auto bytes = response.bytes();
  auto message = decode_message(bytes);
  if (!message) return "decode: " + message.error();
  // The ID is fixed, so rows that set no id or question rely on the defaults of wire::Response
  // fitting 0x1234 and "host.example".
  auto address = usable_address(*message, 0x1234, host);
  if (!address) return address.error();
  // There are two layers: the outer one says whether the response fits the query, the inner one
  // whether an address was found. An empty inner value is not an error.
  return *address ? format_ipv4(**address) : "none";
}

Response answering(std::vector<wire::Record> answers) { return {.answers = std::move(answers)}; }

TEST(ContentType, OnlyTheDnsMessageType) {
  // The part before the first ';' must equal the type exactly, letter case included, once spaces
  // and tabs around it are removed. CR and LF are not removed, and parameters are ignored unless
  // they hold bytes such as 0x7F or non-ASCII ones. The last row gives its length, 23 characters
  // plus the NUL, because a view made from the plain literal would stop at the NUL and look like
  // the accepted type.
  const std::vector<std::pair<std::optional<std::string_view>, bool>> cases{
      {"application/dns-message", true},
      {"application/dns-message; charset=utf-8", true},
      {"application/dns-message;x", true},
      {" \tapplication/dns-message \t; a=b", true},
      {"application/dns-message;", true},
      {std::nullopt, false},
      {"", false},
      {"Application/dns-message", false},
      {"APPLICATION/DNS-MESSAGE", false},
      {"application/dns-message2", false},
      {"application/dns-messag", false},
      {"application/dns-message, text/plain", false},
      {"text/plain; application/dns-message", false},
      {";application/dns-message", false},
      {"application/ dns-message", false},
      {"application/dns-message\r", false},
      {"application/dns-message\n", false},
      {"application/dns-message; a=\x7F", false},
      {"application/dns-message; a=\xC3\xA9", false},
      {std::string_view("application/dns-message\0", 24), false},
  };
  for (const auto& [header, accepted] : cases) {
    EXPECT_EQ(accepts_content_type(header), accepted) << (header ? *header : "(absent)");
  }
}

TEST(UsableAddress, ResponseMustAnswerTheQuery) {
  const auto ok = std::vector{a("host.example", "1.2.3.4")};
  // Each refused row departs from the matching reply in one respect. Exactly one question is
  // required, so none and two are both refused, even when both name the host. A single label
  // containing a dot must not equal the two labels "host" and "example", though they look alike
  // when printed.
  const std::vector<std::tuple<std::string, std::string, Response>> cases{
      {"matching", "1.2.3.4", {.answers = ok}},
      {"question name in other case", "1.2.3.4", {.questions = {{"HOST.Example"}}, .answers = ok}},
      {"other id", kMismatch, {.id = 0x1235, .answers = ok}},
      {"a query", kMismatch, {.qr = false, .answers = ok}},
      {"inverse query", kMismatch, {.opcode = 1, .answers = ok}},
      {"truncated", kMismatch, {.tc = true, .answers = ok}},
      {"NXDOMAIN", kMismatch, {.rcode = 3, .answers = ok}},
      {"SERVFAIL", kMismatch, {.rcode = 2, .answers = ok}},
      {"no question", kMismatch, {.questions = {}, .answers = ok}},
      {"two questions", kMismatch, {.questions = {{"host.example"}, {"host.example"}}, .answers = ok}},
      {"other name", kMismatch, {.questions = {{"other.example"}}, .answers = ok}},
      {"longer name", kMismatch, {.questions = {{"host.example.net"}}, .answers = ok}},
      {"one label with a dot", kMismatch, {.questions = {{"host\\.example"}}, .answers = ok}},
      {"type AAAA", kMismatch, {.questions = {{"host.example", 28}}, .answers = ok}},
      {"class CH", kMismatch, {.questions = {{"host.example", kTypeA, kClassCh}}, .answers = ok}},
  };
  for (const auto& [what, expected, response] : cases) EXPECT_EQ(outcome(response), expected) << what;
}

TEST(UsableAddress, FirstPublicAddressOfTheHost) {
  // The result is the first public A record, in the order listed, whose owner is the host or a
  // name its CNAMEs lead to. The order of the CNAME records themselves does not matter, and a
  // cycle must end without losing addresses found on it. Aliases are followed from owner to target
  // only: with a.example pointing to host.example, an address of a.example does not count. A TTL
  // of 0x80000000 is treated like 0, so that record is ignored.
  const std::vector<std::tuple<std::string, std::string, std::vector<wire::Record>>> cases{
      {"plain answer", "93.184.216.34", {a("host.example", "93.184.216.34")}},
      {"no answers", "none", {}},
      {"only private", "none", {a("host.example", "10.1.2.3"), a("host.example", "192.168.0.1")}},
      {"loopback first", "8.8.8.8", {a("host.example", "127.0.0.1"), a("host.example", "8.8.8.8")}},
      {"repeat first",
       "1.1.1.1",
       {a("host.example", "1.1.1.1"), a("host.example", "1.1.1.1"), a("host.example", "2.2.2.2")}},
      {"owner case", "1.2.3.4", {a("HOST.EXAMPLE", "1.2.3.4")}},
      {"TTL 0 and class CH", "none", {a("host.example", "1.1.1.1", 0), a("host.example", "2.2.2.2", 300, kClassCh)}},
      {"TTL 0 and class CH before a counting one",
       "3.3.3.3",
       {a("host.example", "1.1.1.1", 0), a("host.example", "2.2.2.2", 300, kClassCh), a("host.example", "3.3.3.3")}},
      {"TTL with the top bit", "none", {a("host.example", "1.1.1.1", 0x80000000)}},
      {"unrelated name", "none", {a("other.example", "1.1.1.1")}},
      {"unrelated name first", "2.2.2.2", {a("other.example", "1.1.1.1"), a("host.example", "2.2.2.2")}},
      {"subdomain is another name", "none", {a("www.host.example", "1.1.1.1")}},
      {"CNAME chain",
       "5.6.7.8",
       {a("other.example", "1.1.1.1"), cname("host.example", "a.example"), cname("a.example", "b.example"),
        a("b.example", "5.6.7.8")}},
      {"CNAME chain listed backwards",
       "5.6.7.8",
       {a("b.example", "5.6.7.8"), cname("a.example", "b.example"), cname("host.example", "a.example")}},
      {"CNAME target case", "5.6.7.8", {cname("host.example", "A.Example"), a("a.example", "5.6.7.8")}},
      {"A of a name the chain leaves", "none", {cname("a.example", "host.example"), a("a.example", "5.6.7.8")}},
      {"CNAME with TTL 0 breaks the chain", "none", {cname("host.example", "a.example", 0), a("a.example", "5.6.7.8")}},
      {"CNAME of class CH breaks the chain",
       "none",
       {cname("host.example", "a.example", 300, kClassCh), a("a.example", "5.6.7.8")}},
      {"CNAME cycle", "none", {cname("host.example", "a.example"), cname("a.example", "host.example")}},
      {"CNAME cycle with an address",
       "9.9.9.9",
       {cname("host.example", "a.example"), cname("a.example", "host.example"), a("a.example", "9.9.9.9")}},
      {"the host's own A also counts beside its CNAME",
       "4.4.4.4",
       {cname("host.example", "a.example"), a("host.example", "4.4.4.4"), a("a.example", "5.5.5.5")}},
      {"private alias address skipped",
       "5.5.5.5",
       {cname("host.example", "a.example"), a("a.example", "172.16.0.1"), a("a.example", "5.5.5.5")}},
  };
  for (const auto& [what, expected, answers] : cases) EXPECT_EQ(outcome(answering(answers)), expected) << what;
}

TEST(UsableAddress, OnlyTheAnswerSectionCounts) {
  EXPECT_EQ(outcome({.authority = {a("host.example", "1.1.1.1")}, .additional = {a("host.example", "2.2.2.2")}}),
            "none");
  // The alias itself is valid and leads to a.example, but the address of that name sits in the
  // additional section and so is not used.
  EXPECT_EQ(outcome({.answers = {cname("host.example", "a.example")}, .additional = {a("a.example", "2.2.2.2")}}),
            "none");
}

TEST(UsableAddress, HostWithFinalDotIsTheSameName) {
  EXPECT_EQ(outcome(answering({a("host.example", "1.2.3.4")}), "host.example."), "1.2.3.4");
  EXPECT_EQ(outcome(answering({a("host.example", "1.2.3.4")}), "Host.Example"), "1.2.3.4");
  // One letter short of the name in the question: a common prefix is not enough for a match.
  EXPECT_EQ(outcome(answering({a("host.example", "1.2.3.4")}), "host.exampl"), kMismatch);
}

// A message built as a value, not read from the wire: the class and TTL
// rules hold for any record that reaches the check.
TEST(UsableAddress, IgnoresNonCountingRecordsGivenDirectly) {
  DnsMessage m;
  m.header = {.id = 7, .qr = true};
  m.questions = {{"host.example", kTypeA, kClassIn}};
  // The first five records each break one condition: class CH, TTL 0, a CNAME holding a number, an
  // A record holding text, and type 16. Data of the wrong kind has to be skipped, not read as an
  // address. Only the sixth meets all conditions, so the result is 6.6.6.6.
  m.answers = {{"host.example", kTypeA, kClassCh, 300, 0x01010101u},
               {"host.example", kTypeA, kClassIn, 0, 0x02020202u},
               {"host.example", kTypeCname, kClassIn, 300, 0x03030303u},
               {"host.example", kTypeA, kClassIn, 300, std::string("4.4.4.4")},
               {"host.example", 16, kClassIn, 300, 0x05050505u},
               {"host.example", kTypeA, kClassIn, 300, 0x06060606u}};
  auto address = usable_address(m, 7, "host.example");
  ASSERT_TRUE(address) << address.error();
  EXPECT_EQ(*address, 0x06060606u);
}

}  // namespace
}  // namespace velmor::doh
