/*
 * Runs DNS-over-HTTPS queries as exchanges on the download's own loop, so that a lookup needs no
 * thread. The resolver posts a query, waits for completions and may drop queries it no longer
 * wants; an open query stays in one list until it is dropped or handed back as completed. The
 * lookup function builds a fresh transport per call, and that transport must not outlive the loop
 * it refers to.
 */
#include "installer-download/doh_lookup.hpp"

#include <algorithm>

#include "velmor-doh/random_id.hpp"
#include "velmor-doh/resolver.hpp"
#include "velmor-doh/response_check.hpp"

namespace velmor::download {

struct LoopQueryTransport::Query {
  std::uint64_t id = 0;
  std::unique_ptr<Exchange> exchange;
  std::vector<std::uint8_t> body;
};

RequestSpec doh_request_spec(const Address& address, const doh::DohServer& server, std::vector<std::uint8_t> body) {
  RequestSpec spec;
  spec.address = address;
  spec.post = true;
  spec.body.assign(body.begin(), body.end());
  spec.headers = {"Accept: application/dns-message", "Content-Type: application/dns-message"};
  spec.trust_anchors = server.trust_anchors;
  spec.pinned = server.pinned;
  // The resolver's delays and the caller's deadline are the only limits.
  spec.connect_timeout = std::chrono::milliseconds(0);
  return spec;
}

LoopQueryTransport::LoopQueryTransport(TransferLoop& loop) : loop_(loop) {}
LoopQueryTransport::~LoopQueryTransport() = default;

base::Result<Address> LoopQueryTransport::server_address(std::size_t server_index, const doh::DohServer& server) {
  // A failed parse is kept like a good one, so a bad server URL gives the same error on each post
  // without being parsed again.
  for (const auto& [index, address] : addresses_) {
    if (index == server_index) return address;
  }
  auto address = download_address(server.url);
  addresses_.emplace_back(server_index, address);
  return address;
}

base::Result<std::uint64_t> LoopQueryTransport::post(std::size_t server_index, const doh::DohServer& server,
                                                     std::vector<std::uint8_t> body) {
  auto address = server_address(server_index, server);
  if (!address) return base::fail(address.error());
  const auto spec = doh_request_spec(*address, server, std::move(body));
  auto query = std::make_unique<Query>();
  query->id = next_query_++;
  // The query lives on the heap, so this pointer stays good when queries_ grows and moves its
  // owners about.
  auto* received = &query->body;
  auto exchange = loop_.start(
      // Judged at the head: a refused answer ends the query at once, so that
      // a slow or endless error body holds back neither the fallbacks nor
      // the lookup.
      spec,
      [](const Exchange& head) -> base::Result<bool> {
        if (head.status() != 200 || !doh::accepts_content_type(head.header("content-type"))) {
          return base::fail(std::string(doh::kHeadRejectedText));
        }
        return true;
      },
      [received](std::span<const std::uint8_t> chunk) -> base::Status {
        // The body never exceeds the limit, so the subtraction cannot wrap. A chunk that would
        // cross the limit is refused whole and ends the query.
        if (chunk.size() > doh::kMaxDohBody - received->size()) return base::fail(std::string(doh::kBodyTooLargeText));
        received->insert(received->end(), chunk.begin(), chunk.end());
        return {};
      });
  if (!exchange) return base::fail(exchange.error());
  query->exchange = std::move(*exchange);
  queries_.push_back(std::move(query));
  return queries_.back()->id;
}

// Erasing the query destroys its exchange, which aborts the request. An id that is no longer
// listed changes nothing.
void LoopQueryTransport::drop(std::uint64_t query) {
  std::erase_if(queries_, [&](const auto& q) { return q->id == query; });
}

std::vector<doh::QueryTransport::Completion> LoopQueryTransport::wait(TimePoint until) {
  const auto any_finished = [&] {
    return std::any_of(queries_.begin(), queries_.end(), [](const auto& q) { return q->exchange->finished(); });
  };
  // The result is not needed: after the deadline the sweep below finds nothing finished and
  // returns an empty list. With no query open, this waits until the deadline.
  loop_.run_until(any_finished, until);
  std::vector<Completion> done;
  for (auto it = queries_.begin(); it != queries_.end();) {
    auto& exchange = *(*it)->exchange;
    if (!exchange.finished()) {
      ++it;
      continue;
    }
    if (exchange.error()) {
      done.push_back({(*it)->id, base::fail(*exchange.error())});
    } else {
      // The body is moved out before the erase below destroys the query that holds it.
      done.push_back({(*it)->id, Response{exchange.status(), exchange.header("content-type"), std::move((*it)->body)}});
    }
    it = queries_.erase(it);
  }
  return done;
}

DohLookup doh_lookup(std::vector<doh::DohServer> servers, std::chrono::milliseconds hedge_delay) {
  return [servers = std::move(servers), hedge_delay](TransferLoop& loop, std::string_view host,
                                                     TimePoint deadline) -> std::optional<doh::DohAnswer> {
    // A transport, and so clients and connections, of this lookup's own.
    LoopQueryTransport transport(loop);
    const std::string hosts[] = {std::string(host)};
    // One host is asked, so the front answer is the one for it.
    auto answers = doh::resolve(transport, servers, hosts, deadline, doh::random_query_id, hedge_delay);
    if (answers.empty()) return std::nullopt;
    return std::move(answers.front());
  };
}

}  // namespace velmor::download
