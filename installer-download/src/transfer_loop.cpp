#include "installer-download/transfer_loop.hpp"

#include <curl/curl.h>

#include <algorithm>
#include <mutex>

#include "installer-base/unicode.hpp"

#ifdef _WIN32
#include "server_certificate_win.hpp"
#endif

namespace velmor::download {

namespace {

// Long enough to sleep, short enough that a caller's own condition (a
// cancel flag) is looked at several times a second.
constexpr std::chrono::milliseconds kLongestPoll{100};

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

}  // namespace

bool is_header_value(std::string_view text) {
  return std::none_of(text.begin(), text.end(), [](char c) {
    const auto u = static_cast<unsigned char>(c);
    return (u < 0x20 && c != '\t') || u == 0x7F;
  });
}

struct TransferLoop::Multi {
  CURLM* handle = nullptr;
  ~Multi() {
    if (handle != nullptr) curl_multi_cleanup(handle);
  }
};

struct Exchange::Handle {
  CURL* easy = nullptr;
  curl_slist* headers = nullptr;
  curl_slist* resolve = nullptr;
  bool added = false;
  char error[CURL_ERROR_SIZE] = {};

  ~Handle() {
    if (easy != nullptr) curl_easy_cleanup(easy);
    curl_slist_free_all(headers);
    curl_slist_free_all(resolve);
  }
};

Exchange::Exchange(TransferLoop& loop, HeadCheck check, BodySink sink)
    : loop_(loop), check_(std::move(check)), sink_(std::move(sink)), handle_(std::make_unique<Handle>()) {}

Exchange::~Exchange() {
  if (handle_ && handle_->added) curl_multi_remove_handle(loop_.multi_->handle, handle_->easy);
}

std::optional<std::string> Exchange::header(std::string_view name) const {
  const auto key = base::ascii_lower(name);
  for (auto it = headers_.rbegin(); it != headers_.rend(); ++it) {
    if (it->first == key) return it->second;
  }
  return std::nullopt;
}

std::optional<std::uint64_t> Exchange::content_length() const {
  curl_off_t length = -1;
  if (curl_easy_getinfo(handle_->easy, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length) != CURLE_OK || length < 0) {
    return std::nullopt;
  }
  return static_cast<std::uint64_t>(length);
}

std::size_t Exchange::on_header(char* data, std::size_t size, std::size_t count, void* self) {
  auto& exchange = *static_cast<Exchange*>(self);
  const std::string_view line(data, size * count);
  if (line.starts_with("HTTP/")) {
    exchange.headers_.clear();  // an interim response's headers do not count
  } else if (trimmed(line).empty()) {
    long code = 0;
    curl_easy_getinfo(exchange.handle_->easy, CURLINFO_RESPONSE_CODE, &code);
    if (code >= 200) {
      exchange.status_ = code;
      exchange.head_complete_ = true;
      exchange.last_chunk_at_ = exchange.loop_.now();
      if (exchange.check_) {
        auto accepted = exchange.check_(exchange);
        if (!accepted) {
          exchange.error_ = std::move(accepted.error());
          return 0;  // curl ends the transfer with a write error
        }
        exchange.accepted_ = *accepted;
      }
    }
  } else if (const auto colon = line.find(':'); colon != std::string_view::npos) {
    exchange.headers_.emplace_back(base::ascii_lower(trimmed(line.substr(0, colon))),
                                   std::string(trimmed(line.substr(colon + 1))));
  }
  return line.size();
}

int Exchange::before_request(void* self, char*, char*, int, int) {
#ifdef _WIN32
  // The server's chain has been verified against the trust anchors; its own
  // certificate's usage, and its name when that is an IP address, are checked
  // before anything is sent to it.
  auto& exchange = *static_cast<Exchange*>(self);
  auto checked = detail::check_server_certificate(exchange.handle_->easy, exchange.host_);
  if (checked) return CURL_PREREQFUNC_OK;
  exchange.error_ = std::move(checked.error());
  return CURL_PREREQFUNC_ABORT;
#else
  (void)self;
  return CURL_PREREQFUNC_OK;
#endif
}

std::size_t Exchange::on_body(char* data, std::size_t size, std::size_t count, void* self) {
  auto& exchange = *static_cast<Exchange*>(self);
  const std::size_t length = size * count;
  if (!exchange.accepted_) return length;
  ++exchange.chunks_;
  exchange.last_chunk_at_ = exchange.loop_.now();
  if (exchange.sink_) {
    auto taken = exchange.sink_(std::span(reinterpret_cast<const std::uint8_t*>(data), length));
    if (!taken) {
      exchange.error_ = std::move(taken.error());
      return 0;  // curl ends the transfer with a write error
    }
  }
  return length;
}

TlsOptions tls_options(const RequestSpec& spec) {
  return {CURL_SSLVERSION_TLSv1_2, spec.pinned ? CURLSSLOPT_NO_REVOKE : CURLSSLOPT_REVOKE_BEST_EFFORT};
}

TransferLoop::TransferLoop(Clock clock) : clock_(std::move(clock)), multi_(std::make_unique<Multi>()) {
  initialise_curl();
  multi_->handle = curl_multi_init();
}

TransferLoop::~TransferLoop() = default;

base::Result<std::unique_ptr<Exchange>> TransferLoop::start(const RequestSpec& spec, HeadCheck check, BodySink sink) {
  if (multi_->handle == nullptr) return base::fail("the HTTP client cannot be created");
  if (spec.user_agent && !is_header_value(*spec.user_agent)) {
    return base::fail("the User-Agent is not a valid header value");
  }
  std::unique_ptr<Exchange> exchange(new Exchange(*this, std::move(check), std::move(sink)));
  auto& h = *exchange->handle_;
  h.easy = curl_easy_init();
  if (h.easy == nullptr) return base::fail("the HTTP client cannot be created");
  // An interim "Expect: 100-continue" round trip is never wanted.
  h.headers = curl_slist_append(h.headers, "Expect:");
  for (const auto& header : spec.headers) h.headers = curl_slist_append(h.headers, header.c_str());
  // curl keeps an address override in the multi handle's DNS cache for good:
  // whatever an earlier request's lookup found for this host goes first, so
  // that this request reaches exactly its own lookup's address, or the
  // system resolver's when it found none.
  const auto host_port = spec.address.host + ":" + std::to_string(spec.address.port);
  h.resolve = curl_slist_append(h.resolve, ("-" + host_port).c_str());
  if (spec.resolved_ipv4) h.resolve = curl_slist_append(h.resolve, (host_port + ":" + *spec.resolved_ipv4).c_str());
  curl_blob anchors{};
  anchors.data = const_cast<char*>(spec.trust_anchors.data());
  anchors.len = spec.trust_anchors.size();
  anchors.flags = CURL_BLOB_COPY;

  CURLcode code = CURLE_OK;
  const auto set = [&](CURLoption option, auto value) {
    if (code == CURLE_OK) code = curl_easy_setopt(h.easy, option, value);
  };
  set(CURLOPT_ERRORBUFFER, h.error);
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
    if (const auto unset = curl_easy_setopt(h.easy, option, static_cast<const char*>(nullptr));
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
    exchange->host_ = spec.address.host;
    set(CURLOPT_SSL_VERIFYHOST, 0L);
  }
  set(CURLOPT_PREREQFUNCTION, &Exchange::before_request);
  set(CURLOPT_PREREQDATA, exchange.get());
#endif
  set(CURLOPT_HTTPHEADER, h.headers);
  if (h.resolve != nullptr) set(CURLOPT_RESOLVE, h.resolve);
  if (spec.user_agent) set(CURLOPT_USERAGENT, spec.user_agent->c_str());
  if (spec.post) {
    set(CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(spec.body.size()));
    set(CURLOPT_COPYPOSTFIELDS, spec.body.c_str());
  }
  set(CURLOPT_HEADERFUNCTION, &Exchange::on_header);
  set(CURLOPT_HEADERDATA, exchange.get());
  set(CURLOPT_WRITEFUNCTION, &Exchange::on_body);
  set(CURLOPT_WRITEDATA, exchange.get());
  set(CURLOPT_PRIVATE, exchange.get());
  if (code != CURLE_OK) return base::fail(h.error[0] != '\0' ? h.error : curl_easy_strerror(code));
  if (const auto added = curl_multi_add_handle(multi_->handle, h.easy); added != CURLM_OK) {
    return base::fail(curl_multi_strerror(added));
  }
  h.added = true;
  return exchange;
}

void TransferLoop::perform() {
  int running = 0;
  curl_multi_perform(multi_->handle, &running);
  int left = 0;
  while (CURLMsg* message = curl_multi_info_read(multi_->handle, &left)) {
    if (message->msg != CURLMSG_DONE) continue;
    Exchange* exchange = nullptr;
    curl_easy_getinfo(message->easy_handle, CURLINFO_PRIVATE, &exchange);
    if (exchange == nullptr) continue;
    exchange->finished_ = true;
    const CURLcode result = message->data.result;
    if (result != CURLE_OK && !exchange->error_) {
      const char* detail = exchange->handle_->error;
      exchange->error_ = detail[0] != '\0' ? std::string(detail) : std::string(curl_easy_strerror(result));
    }
  }
}

bool TransferLoop::run_until(const std::function<bool()>& done, TimePoint deadline) {
  while (true) {
    perform();
    if (done()) return true;
    const auto now = clock_();
    if (now >= deadline) return false;
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - now);
    const auto wait = std::min<std::chrono::milliseconds>(left, kLongestPoll);
    curl_multi_poll(multi_->handle, nullptr, 0, static_cast<int>(wait.count()), nullptr);
  }
}

}  // namespace velmor::download
