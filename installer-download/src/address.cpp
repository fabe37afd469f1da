#include "installer-download/address.hpp"

#include <algorithm>
#include <charconv>

#include "curl_url.hpp"
#include "installer-base/unicode.hpp"
#include "utf8_locale.hpp"

namespace velmor::download {

namespace {

using detail::UniqueUrl;
using detail::url_part;

constexpr std::string_view kNotHttps = "download address must be HTTPS without credentials or fragment";

// Every scheme parses, so that the rule, not the parser, refuses one; the
// same on every build whatever protocols libcurl was built with.
constexpr unsigned kParseFlags = CURLU_NON_SUPPORT_SCHEME;

// What a URL parser of the web platform forbids in a host name; the URL API
// here lets some of it through (and re-encodes a '%' on every pass).
bool is_valid_host(std::string_view host) {
  if (host.size() >= 2 && host.front() == '[' && host.back() == ']') return true;  // an IPv6 literal
  for (const char c : host) {
    const auto u = static_cast<unsigned char>(c);
    if (u <= 0x20 || u == 0x7F || std::string_view(" #%/:<>?@[\\]^|").find(c) != std::string_view::npos) return false;
  }
  return true;
}

base::Result<Address> describe(CURLU* url) {
  Address address;
  auto whole = url_part(url, CURLUPART_URL);
  auto scheme = url_part(url, CURLUPART_SCHEME);
  if (!whole || !scheme) return base::fail("the URL cannot be read back");
  address.url = std::move(*whole);
  address.scheme = base::ascii_lower(*scheme);
  const auto host = url_part(url, CURLUPART_HOST).value_or("");
  if (!is_valid_host(host)) return base::fail("the host is not a valid host name");
  address.host = base::ascii_lower(host);
  address.port = default_port(address.scheme);
  if (const auto port = url_part(url, CURLUPART_PORT)) {
    unsigned value = 0;
    const auto [end, error] = std::from_chars(port->data(), port->data() + port->size(), value);
    if (error != std::errc{} || end != port->data() + port->size() || value > 65535) {
      return base::fail("the URL's port is not a number");
    }
    address.port = static_cast<std::uint16_t>(value);
  }
  return address;
}

bool is_ascii(std::string_view text) {
  return std::all_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

// The URL with an internationalised host in its ASCII form: the name that
// requests connect to, send and match certificates with, and that the DoH
// rule judges.
base::Result<std::string> ascii_url(CURLU* url) {
  char* text = nullptr;
  CURLUcode code = CURLUE_OK;
  {
    const detail::Utf8Locale utf8;
    code = curl_url_get(url, CURLUPART_URL, &text, CURLU_PUNYCODE);
  }
  if (code == CURLUE_OK && text != nullptr) {
    std::string whole(text);
    curl_free(text);
    return whole;
  }
  // curl reports a name that the IDN rules refuse as if memory had run out.
  if (code == CURLUE_OUT_OF_MEMORY && !is_ascii(url_part(url, CURLUPART_HOST).value_or(""))) {
    return base::fail("the host is not a valid internationalised domain name");
  }
  return base::fail(code == CURLUE_OK ? "the URL cannot be read back" : curl_url_strerror(code));
}

base::Result<Address> parse_into(CURLU* url, std::string_view text, unsigned flags) {
  const std::string copy(text);  // curl_url_set wants a terminated string
  if (const auto code = curl_url_set(url, CURLUPART_URL, copy.c_str(), flags); code != CURLUE_OK) {
    return base::fail(curl_url_strerror(code));
  }
  // The parser does not always normalise in one pass ("https:/2%30" reads as
  // host "20" and only then as an IPv4 number): read the address again until
  // it stays the same, so that what is checked here is what a request will use.
  std::string previous;
  for (int pass = 0; pass < 4; ++pass) {
    auto current = ascii_url(url);
    if (!current) return base::fail(current.error());
    if (*current == previous) return describe(url);
    previous = std::move(*current);
    if (const auto code = curl_url_set(url, CURLUPART_URL, previous.c_str(), flags); code != CURLUE_OK) {
      return base::fail(curl_url_strerror(code));
    }
  }
  return base::fail("the URL does not settle on one form");
}

// The rule's own check on a parsed address. The parser drops an empty
// fragment ("x#"), so the text it came from is asked too: any '#' in it
// starts a fragment.
base::Result<Address> only_https(CURLU* url, std::string_view text, Address address) {
  const bool credentials =
      !url_part(url, CURLUPART_USER).value_or("").empty() || url_part(url, CURLUPART_PASSWORD).has_value();
  const bool fragment = url_part(url, CURLUPART_FRAGMENT) || text.find('#') != std::string_view::npos;
  if (address.scheme != "https" || credentials || fragment || address.host.empty()) {
    return base::fail(std::string(kNotHttps));
  }
  return address;
}

}  // namespace

bool is_ipv4_literal(std::string_view host) {
  std::size_t parts = 0;
  for (std::size_t start = 0; start <= host.size(); ++parts) {
    auto end = host.find('.', start);
    if (end == std::string_view::npos) end = host.size();
    const auto part = host.substr(start, end - start);
    if (part.empty() || part.find_first_not_of("0123456789") != std::string_view::npos) return false;
    start = end + 1;
  }
  return parts == 4;
}

std::uint16_t default_port(std::string_view scheme) {
  if (scheme == "http" || scheme == "ws") return 80;
  if (scheme == "ftp") return 21;
  return 443;
}

base::Result<Address> parse_address(std::string_view text) {
  UniqueUrl url(curl_url());
  if (!url) return base::fail("out of memory");
  return parse_into(url.get(), text, kParseFlags);
}

base::Result<Address> download_address(std::string_view text) {
  UniqueUrl url(curl_url());
  if (!url) return base::fail("out of memory");
  auto address = parse_into(url.get(), text, kParseFlags);
  if (!address) return base::fail("invalid download address: " + address.error());
  return only_https(url.get(), text, std::move(*address));
}

base::Result<Address> redirect_target(const Address& current, std::string_view location) {
  UniqueUrl url(curl_url());
  if (!url) return base::fail("out of memory");
  if (auto base = parse_into(url.get(), current.url, kParseFlags); !base) {
    return base::fail("invalid download redirect: " + base.error());
  }
  // Set on a handle that holds the current address, the text is resolved as
  // a reference against it.
  auto address = parse_into(url.get(), location, kParseFlags);
  if (!address) return base::fail("invalid download redirect: " + address.error());
  return only_https(url.get(), location, std::move(*address));
}

}  // namespace velmor::download
