/*
 * Pins which IPv4 addresses count as usable and how an address is printed. Each dotted string in
 * the table becomes a number through wire::ipv4, is judged by is_public_ipv4 and is printed back
 * by format_ipv4, so one table covers classification and the round trip. The second test starts
 * from plain numbers, which checks the byte order without relying on the parser.
 */
#include "velmor-doh/public_ipv4.hpp"

#include <gtest/gtest.h>

#include "dns_builder.hpp"

namespace velmor::doh {
namespace {

// The first and last address of every range and the neighbours outside it.
TEST(PublicIpv4, RangeBoundaries) {
  const std::vector<std::pair<const char*, bool>> cases{
      {"0.0.0.0", false},         {"0.255.255.255", false},   {"1.0.0.0", true},       {"9.255.255.255", true},
      {"10.0.0.0", false},        {"10.255.255.255", false},  {"11.0.0.0", true},      {"100.63.255.255", true},
      {"100.64.0.0", false},      {"100.127.255.255", false}, {"100.128.0.0", true},   {"126.255.255.255", true},
      {"127.0.0.0", false},       {"127.255.255.255", false}, {"128.0.0.0", true},     {"169.253.255.255", true},
      {"169.254.0.0", false},     {"169.254.255.255", false}, {"169.255.0.0", true},   {"172.15.255.255", true},
      {"172.16.0.0", false},      {"172.31.255.255", false},  {"172.32.0.0", true},    {"192.0.0.0", true},
      {"192.0.0.255", true},      {"192.0.1.255", true},      {"192.0.2.0", false},    {"192.0.2.255", false},
      {"192.0.3.0", true},        {"192.167.255.255", true},  {"192.168.0.0", false},  {"192.168.255.255", false},
      {"192.169.0.0", true},      {"198.17.255.255", true},   {"198.18.0.0", false},   {"198.19.255.255", false},
      {"198.20.0.0", true},       {"198.51.99.255", true},    {"198.51.100.0", false}, {"198.51.100.255", false},
      {"198.51.101.0", true},     {"203.0.112.255", true},    {"203.0.113.0", false},  {"203.0.113.255", false},
      {"203.0.114.0", true},      {"223.255.255.255", true},  {"224.0.0.0", false},    {"240.0.0.0", false},
      {"255.255.255.255", false},
  };
  for (const auto& [text, usable] : cases) {
    const auto address = wire::ipv4(text);
    EXPECT_EQ(is_public_ipv4(address), usable) << text;
    EXPECT_EQ(format_ipv4(address), text);
  }
}

TEST(PublicIpv4, FormatsEachByteInOrder) {
  // Four different bytes make a swap visible: the highest byte, 0x01, has to come out first.
  EXPECT_EQ(format_ipv4(0x01020304), "1.2.3.4");
  EXPECT_EQ(format_ipv4(0xC0000008), "192.0.0.8");
  EXPECT_EQ(format_ipv4(0x0AC8032A), "10.200.3.42");
}

}  // namespace
}  // namespace velmor::doh
