#include <curl/curl.h>
#include <gtest/gtest.h>

#include "installer-download/doh_lookup.hpp"
#include "installer-download/https_client.hpp"
#include "installer-download/update_policy.hpp"
#include "quiet_observer.hpp"

namespace velmor::download {
namespace {

using testing::QuietObserver;

// Each kind of exchange with the TLS settings it goes out with, built by the
// code that builds it for real: a chain to roots has its revocation checked
// where the revocation server answers; the pinned DoH certificate has none
// to ask. None of them accepts less than TLS 1.2.
TEST(TlsOptions, EveryExchangeKindHasItsRevocationRuleAndTheTls12Floor) {
  TransferLoop loop;
  QuietObserver observer;
  Network network{loop, observer, "ua", "roots", {}, {}};
  const PolicyRequestContext context{"0.0.0", false, "ua"};
  auto policy = policy_address("https://api.velmor.test", context, std::chrono::milliseconds(1));
  ASSERT_TRUE(policy) << policy.error();
  const auto artifact = download_address("https://cdn.velmor.test/Setup.exe").value();
  const doh::DohServer primary{"self", "https://192.0.0.53/dns-query", "pinned", true};
  const doh::DohServer fallback{"alidns", "https://192.0.0.54/dns-query", "roots", false};

  const struct {
    const char* kind;
    base::Result<RequestSpec> spec;
    long revocation;
  } cases[] = {
      {"policy", client_for_address(network, *policy), CURLSSLOPT_REVOKE_BEST_EFFORT},
      {"artifact", client_for_address(network, artifact), CURLSSLOPT_REVOKE_BEST_EFFORT},
      {"DoH primary", doh_request_spec(download_address(primary.url).value(), primary, {1, 2}), CURLSSLOPT_NO_REVOKE},
      {"DoH fallback", doh_request_spec(download_address(fallback.url).value(), fallback, {1, 2}),
       CURLSSLOPT_REVOKE_BEST_EFFORT},
  };
  for (const auto& c : cases) {
    ASSERT_TRUE(c.spec) << c.kind << ": " << c.spec.error();
    const auto tls = tls_options(*c.spec);
    EXPECT_EQ(tls.ssl_version, CURL_SSLVERSION_TLSv1_2) << c.kind;
    EXPECT_EQ(tls.ssl_options, c.revocation) << c.kind;
  }
}

}  // namespace
}  // namespace velmor::download
