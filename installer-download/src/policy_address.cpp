/*
 * Works out where the update policy is requested. api_base() picks the environment's base address
 * from a JSON table, and policy_address() keeps its scheme, host and port, sets the path for
 * install or update and appends the query. expected_policy_environment() translates the
 * environment name for the later check of the document.
 */
#include <map>
#include <string>

#include "curl_url.hpp"
#include "installer-base/json_reader.hpp"
#include "installer-download/update_policy.hpp"
#include "installer-download/version_number.hpp"

namespace velmor::download {

namespace {

using detail::UniqueUrl;
using detail::url_part;

constexpr std::string_view kInstallPath = "/v1/velmor/downloader/policy";
constexpr std::string_view kUpdatePath = "/v1/velmor/update/policy";

}  // namespace

// "dev" becomes "test" and "pro" becomes "prod"; other names pass unchanged. The table in
// api_base() is searched by the untranslated name.
std::string expected_policy_environment(std::string_view environment) {
  if (environment == "dev") return "test";
  if (environment == "pro") return "prod";
  return std::string(environment);
}

base::Result<std::string> api_base(std::string_view table, std::string_view environment) {
  std::map<std::string, std::string> bases;
  if (auto read = base::json::decode_document(table, bases); !read) return base::fail(read.error());
  const auto found = bases.find(std::string(environment));
  if (found == bases.end()) return base::fail("missing installer environment apiUrl");
  return found->second;
}

base::Result<Address> policy_address(std::string_view api_base, const PolicyRequestContext& context,
                                     std::chrono::milliseconds since_epoch) {
  UniqueUrl url(curl_url());
  if (!url) return base::fail("out of memory");
  const std::string base(api_base);
  // Schemes libcurl does not support are let through here, so that the HTTPS check below can
  // refuse them with its own message.
  if (const auto code = curl_url_set(url.get(), CURLUPART_URL, base.c_str(), CURLU_NON_SUPPORT_SCHEME);
      code != CURLUE_OK) {
    return base::fail("invalid update API address: " + std::string(curl_url_strerror(code)));
  }
  // Scheme, host and port from the base; its path, query and fragment go.
  const std::string path(context.update_mode ? kUpdatePath : kInstallPath);
  if (curl_url_set(url.get(), CURLUPART_PATH, path.c_str(), 0) != CURLUE_OK ||
      curl_url_set(url.get(), CURLUPART_QUERY, nullptr, 0) != CURLUE_OK ||
      curl_url_set(url.get(), CURLUPART_FRAGMENT, nullptr, 0) != CURLUE_OK) {
    return base::fail("invalid update API address: the policy path cannot be set");
  }
  // Tested after parsing; a URL part that cannot be read compares unequal too and is refused.
  if (url_part(url.get(), CURLUPART_SCHEME) != "https") return base::fail("update API address must use HTTPS");
  const std::string pairs[] = {
      "platform=windows",
      "arch=x64",
      "version=" + (is_version_number(context.version) ? context.version : std::string("0.0.0")),
      std::string("mode=") + (context.update_mode ? "update" : "install"),
      "_t=" + std::to_string(since_epoch.count()),
  };
  // Each pair is joined with "&" and its value encoded, while the first "=" stays as it is:
  // platform=windows&arch=x64&version=1.2.3&mode=update&_t=1000 for an update one second after the
  // epoch.
  for (const auto& pair : pairs) {
    if (curl_url_set(url.get(), CURLUPART_QUERY, pair.c_str(), CURLU_APPENDQUERY | CURLU_URLENCODE) != CURLUE_OK) {
      return base::fail("invalid update API address: the query cannot be built");
    }
  }
  return parse_address(url_part(url.get(), CURLUPART_URL).value_or(""));
}

}  // namespace velmor::download
