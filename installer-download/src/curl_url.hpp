#pragma once
// Owners for libcurl's URL handles and the strings it returns.

#include <curl/curl.h>

#include <memory>
#include <optional>
#include <string>

namespace velmor::download::detail {

struct UrlDeleter {
  void operator()(CURLU* url) const { curl_url_cleanup(url); }
};
using UniqueUrl = std::unique_ptr<CURLU, UrlDeleter>;

// A part of the URL; nothing when the URL has none (or the call failed).
inline std::optional<std::string> url_part(CURLU* url, CURLUPart part, unsigned flags = 0) {
  char* text = nullptr;
  if (curl_url_get(url, part, &text, flags) != CURLUE_OK || text == nullptr) return std::nullopt;
  std::string copy(text);
  curl_free(text);
  return copy;
}

}  // namespace velmor::download::detail
