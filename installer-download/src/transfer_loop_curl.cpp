#include <curl/curl.h>

#include <mutex>

#include "installer-base/unicode.hpp"
#include "installer-download/transfer_loop.hpp"

#ifdef _WIN32
#include "server_certificate_win.hpp"
#endif

namespace velmor::download {

namespace {

std::string_view trimmed(std::string_view text) {
  const auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; };
  while (!text.empty() && blank(text.front())) text.remove_prefix(1);
  while (!text.empty() && blank(text.back())) text.remove_suffix(1);
  return text;
}

void initialise_curl() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

// One easy handle on the multi handle, and what it has read of the head.
class CurlRequest final : public HttpTransport::Request {
 public:
  CurlRequest(CURLM* multi, ResponseReceiver& receiver) : multi_(multi), receiver_(receiver) {}
  CurlRequest(const CurlRequest&) = delete;
  CurlRequest& operator=(const CurlRequest&) = delete;

  ~CurlRequest() override {
    if (added_) curl_multi_remove_handle(multi_, easy_);
    if (easy_ != nullptr) curl_easy_cleanup(easy_);
    curl_slist_free_all(headers_);
    curl_slist_free_all(resolve_);
  }

  base::Status configure(const RequestSpec& spec);
  base::Status add();
  // The transfer is over with `result`.
  void done(CURLcode result);

 private:
  static std::size_t on_header(char* data, std::size_t size, std::size_t count, void* self);
  static std::size_t on_body(char* data, std::size_t size, std::size_t count, void* self);
#ifdef _WIN32
  static int before_request(void* self, char* primary_ip, char* local_ip, int primary_port, int local_port);
#endif
  std::optional<std::uint64_t> content_length() const;

  CURLM* multi_;
  ResponseReceiver& receiver_;
  CURL* easy_ = nullptr;
  curl_slist* headers_ = nullptr;
  curl_slist* resolve_ = nullptr;
  bool added_ = false;
  char error_[CURL_ERROR_SIZE] = {};
  ResponseHead head_;
#ifdef _WIN32
  std::string host_;  // an IP address whose certificate is checked before the request
#endif
  std::optional<std::string> refused_;  // why that check refused the server
};

class CurlTransport final : public HttpTransport {
 public:
  CurlTransport() {
    initialise_curl();
    multi_ = curl_multi_init();
  }
  ~CurlTransport() override {
    if (multi_ != nullptr) curl_multi_cleanup(multi_);
  }
  CurlTransport(const CurlTransport&) = delete;
  CurlTransport& operator=(const CurlTransport&) = delete;

  base::Result<std::unique_ptr<Request>> start(const RequestSpec& spec, ResponseReceiver& receiver) override {
    if (multi_ == nullptr) return base::fail("the HTTP client cannot be created");
    if (spec.user_agent && !is_header_value(*spec.user_agent)) {
      return base::fail("the User-Agent is not a valid header value");
    }
    auto request = std::make_unique<CurlRequest>(multi_, receiver);
    if (auto configured = request->configure(spec); !configured) return base::fail(configured.error());
    if (auto added = request->add(); !added) return base::fail(added.error());
    return request;
  }

  void wait(std::chrono::milliseconds timeout) override {
    curl_multi_poll(multi_, nullptr, 0, static_cast<int>(timeout.count()), nullptr);
    int running = 0;
    curl_multi_perform(multi_, &running);
    int left = 0;
    while (CURLMsg* message = curl_multi_info_read(multi_, &left)) {
      if (message->msg != CURLMSG_DONE) continue;
      CurlRequest* request = nullptr;
      curl_easy_getinfo(message->easy_handle, CURLINFO_PRIVATE, &request);
      if (request != nullptr) request->done(message->data.result);
    }
  }

 private:
  CURLM* multi_ = nullptr;
};

base::Status CurlRequest::configure(const RequestSpec& spec) {
  easy_ = curl_easy_init();
  if (easy_ == nullptr) return base::fail("the HTTP client cannot be created");
  // An interim "Expect: 100-continue" round trip is never wanted.
  headers_ = curl_slist_append(headers_, "Expect:");
  for (const auto& header : spec.headers) headers_ = curl_slist_append(headers_, header.c_str());
  // curl keeps an address override in the multi handle's DNS cache for good:
  // whatever an earlier request's lookup found for this host goes first, so
  // that this request reaches exactly its own lookup's address, or the
  // system resolver's when it found none.
  const auto host_port = spec.address.host + ":" + std::to_string(spec.address.port);
  resolve_ = curl_slist_append(resolve_, ("-" + host_port).c_str());
  if (spec.resolved_ipv4) resolve_ = curl_slist_append(resolve_, (host_port + ":" + *spec.resolved_ipv4).c_str());
  curl_blob anchors{};
  anchors.data = const_cast<char*>(spec.trust_anchors.data());
  anchors.len = spec.trust_anchors.size();
  anchors.flags = CURL_BLOB_COPY;

  CURLcode code = CURLE_OK;
  const auto set = [&](CURLoption option, auto value) {
    if (code == CURLE_OK) code = curl_easy_setopt(easy_, option, value);
  };
  set(CURLOPT_ERRORBUFFER, error_);
  set(CURLOPT_URL, spec.address.url.c_str());
  set(CURLOPT_PROTOCOLS_STR, "https");
  // HTTP/2 where the server offers it by ALPN, HTTP/1.1 otherwise.
  set(CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_2TLS));
  set(CURLOPT_FOLLOWLOCATION, 0L);
  set(CURLOPT_NOSIGNAL, 1L);
  set(CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(spec.connect_timeout.count()));
  set(CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L);
  // Nor is a system resolver's answer kept for a later request.
  set(CURLOPT_DNS_CACHE_TIMEOUT, 0L);
  // Every request gets a client of its own: no connection or TLS session is
  // carried over from another, so each server is verified afresh.
  set(CURLOPT_FRESH_CONNECT, 1L);
  set(CURLOPT_FORBID_REUSE, 1L);
  set(CURLOPT_SSL_SESSIONID_CACHE, 0L);
  // The built-in anchors alone: no bundle file or directory of the system.
  // (A TLS backend without such files, as on Windows, has nothing to unset.)
  for (const auto option : {CURLOPT_CAINFO, CURLOPT_CAPATH}) {
    if (const auto unset = curl_easy_setopt(easy_, option, static_cast<const char*>(nullptr));
        unset != CURLE_NOT_BUILT_IN && code == CURLE_OK) {
      code = unset;
    }
  }
  set(CURLOPT_CAINFO_BLOB, &anchors);
  set(CURLOPT_SSL_VERIFYPEER, 1L);
  set(CURLOPT_SSL_VERIFYHOST, 2L);
  const auto tls = tls_options(spec);
  set(CURLOPT_SSLVERSION, tls.ssl_version);
  set(CURLOPT_SSL_OPTIONS, tls.ssl_options);
#ifdef _WIN32
  // With its own trust anchors the Windows TLS layer compares only DNS names
  // with the host and checks no usage; a server reached by its IP address
  // gets the name check from us, and every server the usage check, on its
  // certificate, before the request goes out.
  if (is_ipv4_literal(spec.address.host)) {
    host_ = spec.address.host;
    set(CURLOPT_SSL_VERIFYHOST, 0L);
  }
  set(CURLOPT_PREREQFUNCTION, &CurlRequest::before_request);
  set(CURLOPT_PREREQDATA, this);
#endif
  set(CURLOPT_HTTPHEADER, headers_);
  if (resolve_ != nullptr) set(CURLOPT_RESOLVE, resolve_);
  if (spec.user_agent) set(CURLOPT_USERAGENT, spec.user_agent->c_str());
  if (spec.post) {
    set(CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(spec.body.size()));
    set(CURLOPT_COPYPOSTFIELDS, spec.body.c_str());
  }
  set(CURLOPT_HEADERFUNCTION, &CurlRequest::on_header);
  set(CURLOPT_HEADERDATA, this);
  set(CURLOPT_WRITEFUNCTION, &CurlRequest::on_body);
  set(CURLOPT_WRITEDATA, this);
  set(CURLOPT_PRIVATE, this);
  if (code != CURLE_OK) return base::fail(error_[0] != '\0' ? error_ : curl_easy_strerror(code));
  return {};
}

base::Status CurlRequest::add() {
  if (const auto added = curl_multi_add_handle(multi_, easy_); added != CURLM_OK) {
    return base::fail(curl_multi_strerror(added));
  }
  added_ = true;
  return {};
}

void CurlRequest::done(CURLcode result) {
  if (result == CURLE_OK) {
    receiver_.ended(std::nullopt);
  } else if (refused_) {
    receiver_.ended(refused_);
  } else {
    receiver_.ended(error_[0] != '\0' ? std::string(error_) : std::string(curl_easy_strerror(result)));
  }
}

std::optional<std::uint64_t> CurlRequest::content_length() const {
  curl_off_t length = -1;
  if (curl_easy_getinfo(easy_, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length) != CURLE_OK || length < 0) {
    return std::nullopt;
  }
  return static_cast<std::uint64_t>(length);
}

std::size_t CurlRequest::on_header(char* data, std::size_t size, std::size_t count, void* self) {
  auto& request = *static_cast<CurlRequest*>(self);
  const std::string_view line(data, size * count);
  if (line.starts_with("HTTP/")) {
    request.head_.headers.clear();  // an interim response's headers do not count
  } else if (trimmed(line).empty()) {
    long code = 0;
    curl_easy_getinfo(request.easy_, CURLINFO_RESPONSE_CODE, &code);
    if (code >= 200) {
      request.head_.status = code;
      request.head_.content_length = request.content_length();
      if (!request.receiver_.head(request.head_)) return 0;  // curl ends the transfer with a write error
    }
  } else if (const auto colon = line.find(':'); colon != std::string_view::npos) {
    request.head_.headers.emplace_back(base::ascii_lower(trimmed(line.substr(0, colon))),
                                       std::string(trimmed(line.substr(colon + 1))));
  }
  return line.size();
}

#ifdef _WIN32
int CurlRequest::before_request(void* self, char*, char*, int, int) {
  // The server's chain has been verified against the trust anchors; its own
  // certificate's usage, and its name when that is an IP address, are checked
  // before anything is sent to it.
  auto& request = *static_cast<CurlRequest*>(self);
  auto checked = detail::check_server_certificate(request.easy_, request.host_);
  if (checked) return CURL_PREREQFUNC_OK;
  request.refused_ = std::move(checked.error());
  return CURL_PREREQFUNC_ABORT;
}
#endif

std::size_t CurlRequest::on_body(char* data, std::size_t size, std::size_t count, void* self) {
  auto& request = *static_cast<CurlRequest*>(self);
  const std::size_t length = size * count;
  if (!request.receiver_.body(std::span(reinterpret_cast<const std::uint8_t*>(data), length))) {
    return 0;  // curl ends the transfer with a write error
  }
  return length;
}

}  // namespace

TlsOptions tls_options(const RequestSpec& spec) {
  return {CURL_SSLVERSION_TLSv1_2, spec.pinned ? CURLSSLOPT_NO_REVOKE : CURLSSLOPT_REVOKE_BEST_EFFORT};
}

std::unique_ptr<HttpTransport> curl_transport() { return std::make_unique<CurlTransport>(); }

}  // namespace velmor::download
