#pragma once
// The network as the download's rules use it: start an HTTPS request, hear
// of its response as it arrives, and let the transfers move on for a while.
// The transport follows no redirect, keeps no deadline but the connect limit
// of each request and reads no clock: the rules above it decide all of that.

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "installer-base/result.hpp"
#include "installer-download/address.hpp"

namespace velmor::download {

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

// The final response's status line and headers; an interim (1xx) response
// is never reported.
struct ResponseHead {
  long status = 0;
  std::vector<std::pair<std::string, std::string>> headers;  // lower-case names, trimmed, in order
  std::optional<std::uint64_t> content_length;               // when the response announces one
};

// Hears what happens to one request, on the thread that calls wait.
class ResponseReceiver {
 public:
  virtual ~ResponseReceiver() = default;
  // The head is complete; no body comes before it. An error ends the
  // request at once.
  virtual base::Status head(const ResponseHead& head) = 0;
  // The next piece of the body. An error ends the request at once.
  virtual base::Status body(std::span<const std::uint8_t> chunk) = 0;
  // The last call: nothing when the whole response arrived, else the
  // client's error text (also after head or body refused).
  virtual void ended(std::optional<std::string> error) = 0;
};

class HttpTransport {
 public:
  // A running request. Destroying it abandons the request and closes its
  // connection; its receiver hears nothing more.
  class Request {
   public:
    virtual ~Request() = default;
  };

  virtual ~HttpTransport() = default;

  // Starts `spec` as its own client: HTTPS only, no redirects, no connection
  // or TLS session shared with another request, `spec.trust_anchors` as the
  // only roots. `receiver` must outlive the returned request. Fails with the
  // HTTP client's text when the request cannot be built.
  virtual base::Result<std::unique_ptr<Request>> start(const RequestSpec& spec, ResponseReceiver& receiver) = 0;

  // Waits for the network for `timeout` at most (less when a transfer is
  // ready), then moves every request on as far as it can, reporting to the
  // receivers. Zero does what is ready without waiting.
  virtual void wait(std::chrono::milliseconds timeout) = 0;
};

}  // namespace velmor::download
