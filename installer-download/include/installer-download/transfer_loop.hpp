#pragma once
// The single-threaded runtime of a download: every request is an exchange on
// one transport, driven on the calling thread. The policy request, the
// download, its redirects and the DNS-over-HTTPS queries all interleave
// here, and every deadline is an instant of the injected clock.

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "installer-base/result.hpp"
#include "installer-download/http_transport.hpp"

namespace velmor::download {

using TimePoint = std::chrono::steady_clock::time_point;
using Clock = std::function<TimePoint()>;

// Receives the body chunk by chunk; an error aborts the exchange with it.
using BodySink = std::function<base::Status(std::span<const std::uint8_t> chunk)>;

class Exchange;
// Looks at the final response's head as soon as it is complete, before any
// of the body: true passes the body to the sink, false discards it, an error
// aborts the exchange with it.
using HeadCheck = std::function<base::Result<bool>(const Exchange& exchange)>;

// Whether a text can be a header value: a control character (CR or LF
// above all) would end the header early.
bool is_header_value(std::string_view text);

// The TLS settings of a request, as curl's CURLOPT_SSLVERSION and
// CURLOPT_SSL_OPTIONS: TLS 1.2 at least, always; revocation checked
// best-effort for a chain to roots (a revoked certificate fails, a
// revocation server that cannot be reached does not), and not at all for a
// pinned certificate, which has no issuer to ask.
struct TlsOptions {
  long ssl_version = 0;
  long ssl_options = 0;
};
TlsOptions tls_options(const RequestSpec& spec);

// The real transport: one libcurl multi handle. When it cannot be created,
// every start fails with "the HTTP client cannot be created".
std::unique_ptr<HttpTransport> curl_transport();

class TransferLoop;

// One request and its response.
class Exchange final : public ResponseReceiver {
 public:
  ~Exchange() override;
  Exchange(const Exchange&) = delete;
  Exchange& operator=(const Exchange&) = delete;

  // The final response's status line and headers have arrived.
  bool head_complete() const { return head_complete_; }
  long status() const { return head_.status; }
  // The last value of a header of the final response (name in any case).
  std::optional<std::string> header(std::string_view name) const;
  // The announced body length, when the response announces one.
  std::optional<std::uint64_t> content_length() const { return head_.content_length; }
  // Body chunks delivered so far, and when the last one came (or the head,
  // before the first).
  std::uint64_t chunks() const { return chunks_; }
  TimePoint last_chunk_at() const { return last_chunk_at_; }
  bool finished() const { return finished_; }
  // Why it failed: the head check's or the sink's error, else the
  // transport's text.
  const std::optional<std::string>& error() const { return error_; }

 private:
  friend class TransferLoop;
  Exchange(const TransferLoop& loop, HeadCheck check, BodySink sink);
  base::Status head(const ResponseHead& head) override;
  base::Status body(std::span<const std::uint8_t> chunk) override;
  void ended(std::optional<std::string> error) override;
  std::unexpected<std::string> abort(std::string text);

  const TransferLoop& loop_;
  HeadCheck check_;
  BodySink sink_;
  std::unique_ptr<HttpTransport::Request> request_;
  ResponseHead head_;
  bool head_complete_ = false;
  bool accepted_ = false;  // the head check passed the body on
  std::uint64_t chunks_ = 0;
  TimePoint last_chunk_at_{};
  bool finished_ = false;
  std::optional<std::string> error_;
};

class TransferLoop {
 public:
  // On a transport of its own: libcurl's.
  explicit TransferLoop(Clock clock = std::chrono::steady_clock::now);
  // On `transport`, which outlives the loop and its exchanges.
  TransferLoop(HttpTransport& transport, Clock clock);
  TransferLoop(const TransferLoop&) = delete;
  TransferLoop& operator=(const TransferLoop&) = delete;

  TimePoint now() const { return clock_(); }

  // Starts an exchange; the error is the HTTP client's text when it cannot
  // be built. Dropping the exchange aborts it and closes its connection.
  base::Result<std::unique_ptr<Exchange>> start(const RequestSpec& spec, HeadCheck check = {}, BodySink sink = {});

  // Drives every exchange until `done` holds (true) or `deadline` passes
  // (false). `done` is asked after each round of transfers, and a round
  // lasts a tenth of a second at the most.
  bool run_until(const std::function<bool()>& done, TimePoint deadline);

 private:
  std::unique_ptr<HttpTransport> owned_;
  HttpTransport& transport_;
  Clock clock_;
};

}  // namespace velmor::download
