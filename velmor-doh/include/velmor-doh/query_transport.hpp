#pragma once
// The caller's single-threaded runtime as the resolver uses it: POST one
// DoH query to one server, drop it, and drive the transfers until one of
// them completes. The resolver owns no thread and no HTTP client of its own.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "installer-base/result.hpp"

namespace velmor::doh {

struct DohServer {
  std::string label;  // names the answering server in the log
  std::string url;    // "https://" + IPv4 literal + "/dns-query"
  // PEM: the pinned certificate alone for the primary server, the built-in
  // roots for the fallbacks. The only roots its chain may end in.
  std::string trust_anchors;
  // The anchors are the server's own certificate, pinned: there is no
  // issuer to ask whether it was revoked.
  bool pinned = false;
};

class QueryTransport {
 public:
  using TimePoint = std::chrono::steady_clock::time_point;

  struct Response {
    long status = 0;
    std::optional<std::string> content_type;  // absent when the header is
    std::vector<std::uint8_t> body;
  };

  // A query that ended: its response, or the client's error text. The text
  // only decides that the query gave no address; it is never shown.
  struct Completion {
    std::uint64_t query = 0;
    base::Result<Response> result;
  };

  virtual ~QueryTransport() = default;

  virtual TimePoint now() = 0;

  // Starts a POST of `body` to `server.url` with "Accept" and "Content-Type"
  // both "application/dns-message", no User-Agent, no redirects, HTTPS only,
  // `server.trust_anchors` as the exclusive roots and no time-outs of its
  // own. The client for `server_index` is built on its first query and kept,
  // a failed build too, until the resolve call returns; a failed build fails
  // this and every later post to that server with the client's error text.
  // Returns the query's number, unique within the resolve call.
  virtual base::Result<std::uint64_t> post(std::size_t server_index, const DohServer& server,
                                           std::vector<std::uint8_t> body) = 0;

  // Abandons a query that is running (posted and not yet returned by wait)
  // and closes its connection; it is never reported afterwards.
  virtual void drop(std::uint64_t query) = 0;

  // Drives the transfers until at least one query has ended or `until`
  // passes, and returns the queries that ended, each once (maybe none). A
  // query whose response has another status than 200, or a Content-Type
  // that accepts_content_type refuses, ends with kHeadRejectedText as soon
  // as its head arrives; a body is cut off with kBodyTooLargeText as soon as
  // it exceeds kMaxDohBody.
  virtual std::vector<Completion> wait(TimePoint until) = 0;
};

}  // namespace velmor::doh
