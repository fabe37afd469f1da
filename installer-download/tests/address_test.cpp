#include "installer-download/address.hpp"

#include <gtest/gtest.h>

#include <string>

#include "installer-download/doh_eligibility.hpp"
#include "installer-download/version_number.hpp"

namespace velmor::download {
namespace {

constexpr std::string_view kNotHttps = "download address must be HTTPS without credentials or fragment";

// The address, or the error text.
std::string outcome(const base::Result<Address>& address) { return address ? address->url : address.error(); }

TEST(DownloadAddress, OnlyHttpsWithoutCredentialsOrFragment) {
  const struct {
    std::string_view text;
    std::string_view outcome;
  } cases[] = {
      {"https://cdn.example.com/a/Setup.exe?sig=1&x=2", "https://cdn.example.com/a/Setup.exe?sig=1&x=2"},
      {"HTTPS://CDN.Example.com:8443/x", "https://CDN.Example.com:8443/x"},
      {"http://cdn.example.com/Setup.exe", kNotHttps},
      {"ftp://cdn.example.com/Setup.exe", kNotHttps},
      {"https://user@cdn.example.com/Setup.exe", kNotHttps},
      {"https://user:secret@cdn.example.com/Setup.exe", kNotHttps},
      {"https://:secret@cdn.example.com/Setup.exe", kNotHttps},
      {"https://cdn.example.com/Setup.exe#part", kNotHttps},
      {"https://cdn.example.com/Setup.exe#", kNotHttps},
      {"https://cdn.example.com#", kNotHttps},
      {"https://cdn.example.com/Setup.exe?sig=1#", kNotHttps},
  };
  for (const auto& c : cases) EXPECT_EQ(outcome(download_address(c.text)), c.outcome) << c.text;
  // Read until it settles: the host a request will connect to.
  EXPECT_EQ(download_address("https:/2%30690644")->host, "1.59.182.212");
  for (std::string_view text :
       {"", "Setup.exe", "/relative/path", "https://", "https://exa mple.com/", "https://cdn.v%ll.com/a"}) {
    const auto address = download_address(text);
    ASSERT_FALSE(address) << text;
    EXPECT_TRUE(address.error().starts_with("invalid download address: ")) << address.error();
  }
}

TEST(DownloadAddress, HostAndPortAsRequestsUseThem) {
  const auto address = download_address("https://CDN.Example.com/x").value();
  EXPECT_EQ(address.host, "cdn.example.com");
  EXPECT_EQ(address.port, 443);
  EXPECT_EQ(download_address("https://192.0.0.8:8443/x")->port, 8443);
  const struct {
    std::string_view scheme;
    std::uint16_t port;
  } ports[] = {{"https", 443}, {"wss", 443}, {"http", 80}, {"ws", 80}, {"ftp", 21}, {"gopher", 443}};
  for (const auto& p : ports) EXPECT_EQ(default_port(p.scheme), p.port) << p.scheme;
  EXPECT_EQ(parse_address("http://example.com/")->port, 80);
}

// Requests connect to, and certificates and the DoH rule are matched with,
// an internationalised host in its ASCII form; the Unicode form would never
// go through DoH.
TEST(DownloadAddress, InternationalisedHostsTakeTheirAsciiForm) {
  const struct {
    std::string_view text;
    std::string_view url;
    std::string_view host;
  } cases[] = {
      {"https://bücher.example/x?q=1", "https://xn--bcher-kva.example/x?q=1", "xn--bcher-kva.example"},
      {"https://例子.测试:8443/a", "https://xn--fsqu00a.xn--0zwm56d:8443/a", "xn--fsqu00a.xn--0zwm56d"},
      {"https://api.BÜCHER.example", "https://api.xn--bcher-kva.example/", "api.xn--bcher-kva.example"},
  };
  for (const auto& c : cases) {
    const auto address = download_address(c.text);
    ASSERT_TRUE(address) << c.text << ": " << address.error();
    EXPECT_EQ(address->url, c.url);
    EXPECT_EQ(address->host, c.host);
    EXPECT_TRUE(resolves_through_doh(address->host)) << address->host;
  }
  const auto current = download_address("https://cdn.example.com/a").value();
  EXPECT_EQ(outcome(redirect_target(current, "https://bücher.example/b")), "https://xn--bcher-kva.example/b");
  // Its ASCII form would have a label of more than 63 characters.
  std::string label;
  for (int i = 0; i < 60; ++i) label += "ü";
  EXPECT_EQ(outcome(download_address("https://" + label + ".example/")),
            "invalid download address: the host is not a valid internationalised domain name");
}

TEST(RedirectTarget, ResolvesAgainstTheCurrentAddressThenAppliesTheRule) {
  const auto current = download_address("https://cdn.example.com:8443/dir/file.exe?sig=1").value();
  const struct {
    std::string_view location;
    std::string_view outcome;
  } cases[] = {
      {"/other/Setup.exe", "https://cdn.example.com:8443/other/Setup.exe"},
      {"next.exe?t=2", "https://cdn.example.com:8443/dir/next.exe?t=2"},
      {"../up.exe", "https://cdn.example.com:8443/up.exe"},
      {"//mirror.example.net/Setup.exe", "https://mirror.example.net/Setup.exe"},
      {"https://mirror.example.net/Setup.exe?k=v", "https://mirror.example.net/Setup.exe?k=v"},
      {"http://mirror.example.net/Setup.exe", kNotHttps},
      {"https://u:p@mirror.example.net/Setup.exe", kNotHttps},
      {"/Setup.exe#frag", kNotHttps},
      {"/Setup.exe#", kNotHttps},
      {"#", kNotHttps},
  };
  for (const auto& c : cases) EXPECT_EQ(outcome(redirect_target(current, c.location)), c.outcome) << c.location;
  const auto bad = redirect_target(current, "https://exa mple.com/");
  ASSERT_FALSE(bad);
  EXPECT_TRUE(bad.error().starts_with("invalid download redirect: ")) << bad.error();
}

TEST(DohEligibility, OnlyPlainDottedNames) {
  const std::string long_label(64, 'a');
  std::string host_254;
  while (host_254.size() < 254) host_254 += "abcdefghi.";
  host_254.resize(254);
  host_254.back() = 'x';
  std::string host_253 = host_254.substr(1);
  const struct {
    std::string host;
    bool doh;
  } cases[] = {
      {"api.example.com", true},
      {"a-b.example.com", true},
      {"xn--fiq228c.example", true},
      {host_253, true},
      {host_254, false},
      {"localhost", false},
      {"printer.local", false},
      {"app.localhost", false},
      {"192.0.0.8", false},
      {"[::1]", false},
      {"-a.example.com", false},
      {"a-.example.com", false},
      {long_label + ".example.com", false},
      {"example.com.", false},
      {"a..example.com", false},
      {"Example.com", false},
      {"exa_mple.com", false},
      {"", false},
  };
  for (const auto& c : cases) EXPECT_EQ(resolves_through_doh(c.host), c.doh) << c.host;
}

TEST(VersionNumber, TwoToFourPartsOfUpToSixDigits) {
  for (std::string_view ok : {"1.2", "10.0.19045.1", "0.0.0", "999999.0"}) EXPECT_TRUE(is_version_number(ok)) << ok;
  for (std::string_view bad : {"", "1", "1.2.3.4.5", "1..2", "1.2.", ".1.2", "1.2a", "1234567.0", "v1.2", "1.-2"}) {
    EXPECT_FALSE(is_version_number(bad)) << bad;
  }
}

}  // namespace
}  // namespace velmor::download
