// A policy that reads must hold exactly what validation promises: a version
// that passes the rule, an HTTPS address without credentials or fragment,
// a size above 0 and a lower-case digest of 64 digits.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "installer-download/update_policy.hpp"
#include "installer-download/version_number.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace velmor::download;
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  auto document = read_policy(bytes, "prod");
  if (!document) {
    if (document.error().empty()) std::abort();
    return 0;
  }
  const auto* release = &document->release;
  if (!is_version_number(release->version) || release->size == 0 || release->sha256.size() != 64) std::abort();
  if (release->sha256.find_first_not_of("0123456789abcdef") != std::string_view::npos) std::abort();
  if (release->url.scheme != "https" || release->url.host.empty()) std::abort();
  // The address read back passes the rule again, unchanged.
  auto again = download_address(release->url.url);
  if (!again || *again != release->url) std::abort();
  return 0;
}
