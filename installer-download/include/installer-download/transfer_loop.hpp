#pragma once
// The single-threaded runtime of a download: one libcurl multi handle driven
// on the calling thread. Every request is an exchange on it; the policy
// request, the download, its redirects and the DNS-over-HTTPS queries all
// interleave here, and every deadline is an instant of the injected clock.

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "installer-base/result.hpp"
#include "installer-download/address.hpp"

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

struct RequestSpec {
  Address address;
  bool post = false;
  std::string body;                  // sent with POST
  std::vector<std::string> headers;  // "Name: value"
  std::optional<std::string> user_agent;
  // PEM certificates: the exclusive root store for the server's chain.
  std::string_view trust_anchors;
  // The anchors are the server's own pinned certificate (not roots).
  bool pinned = false;
  // The IPv4 address the address's host is to be reached at, instead of
  // asking the system resolver.
  std::optional<std::string> resolved_ipv4;
  std::chrono::milliseconds connect_timeout{15000};
};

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

class TransferLoop;

// One request and its response.
class Exchange {
 public:
  ~Exchange();
  Exchange(const Exchange&) = delete;
  Exchange& operator=(const Exchange&) = delete;

  // The final response's status line and headers have arrived.
  bool head_complete() const { return head_complete_; }
  long status() const { return status_; }
  // The last value of a header of the final response (name in any case).
  std::optional<std::string> header(std::string_view name) const;
  // The announced body length, when the response announces one.
  std::optional<std::uint64_t> content_length() const;
  // Body chunks delivered so far, and when the last one came.
  std::uint64_t chunks() const { return chunks_; }
  TimePoint last_chunk_at() const { return last_chunk_at_; }
  bool finished() const { return finished_; }
  // Why it failed: the sink's error, else the transport's text.
  const std::optional<std::string>& error() const { return error_; }

 private:
  friend class TransferLoop;
  struct Handle;
  Exchange(TransferLoop& loop, HeadCheck check, BodySink sink);
  static std::size_t on_header(char* data, std::size_t size, std::size_t count, void* self);
  static std::size_t on_body(char* data, std::size_t size, std::size_t count, void* self);
  static int before_request(void* self, char* primary_ip, char* local_ip, int primary_port, int local_port);

  TransferLoop& loop_;
  HeadCheck check_;
  BodySink sink_;
  std::unique_ptr<Handle> handle_;
  bool head_complete_ = false;
  bool accepted_ = false;  // the head check passed the body on
  long status_ = 0;
  std::vector<std::pair<std::string, std::string>> headers_;  // lower-case names
  std::uint64_t chunks_ = 0;
  TimePoint last_chunk_at_{};
  bool finished_ = false;
  std::optional<std::string> error_;
  std::string host_;  // an IP address whose certificate is checked before the request
};

class TransferLoop {
 public:
  explicit TransferLoop(Clock clock = std::chrono::steady_clock::now);
  ~TransferLoop();
  TransferLoop(const TransferLoop&) = delete;
  TransferLoop& operator=(const TransferLoop&) = delete;

  TimePoint now() const { return clock_(); }

  // Starts an exchange; the error is the HTTP client's text when it cannot
  // be built. Dropping the exchange aborts it and closes its connection.
  base::Result<std::unique_ptr<Exchange>> start(const RequestSpec& spec, HeadCheck check = {}, BodySink sink = {});

  // Drives every exchange until `done` holds (true) or `deadline` passes
  // (false). `done` is asked after each round of transfers.
  bool run_until(const std::function<bool()>& done, TimePoint deadline);

 private:
  friend class Exchange;
  struct Multi;
  void perform();

  Clock clock_;
  std::unique_ptr<Multi> multi_;
};

}  // namespace velmor::download
