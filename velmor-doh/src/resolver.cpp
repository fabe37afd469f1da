#include "velmor-doh/resolver.hpp"

#include <algorithm>
#include <cstddef>
#include <deque>
#include <optional>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <utility>

#include "velmor-doh/dns_message.hpp"
#include "velmor-doh/public_ipv4.hpp"
#include "velmor-doh/response_check.hpp"

namespace velmor::doh {

namespace {

using TimePoint = QueryTransport::TimePoint;

// Queries in flight to one server at a time; the rest wait for a permit.
constexpr std::size_t kPermitsPerServer = 8;

enum class QueryState { waiting, running, ended };

struct Query {
  std::size_t lookup = 0;
  std::size_t server = 0;
  QueryState state = QueryState::waiting;
  std::uint16_t id = 0;
  std::uint64_t handle = 0;  // the transport's number, while running
};

struct Lookup {
  std::string host;
  std::vector<std::size_t> queries;
  std::size_t live = 0;  // waiting or running
  bool fallbacks_started = false;
  bool ended = false;
};

struct ServerSlot {
  std::size_t permits = kPermitsPerServer;
  std::deque<std::size_t> waiting;
};

// The resolver instance of one call: its lookups, their queries and the
// permits of each server.
class Resolution {
 public:
  Resolution(QueryTransport& transport, std::span<const DohServer> servers, std::vector<std::string> hosts,
             const std::function<base::Result<std::uint16_t>()>& next_id)
      : transport_(transport), servers_(servers), next_id_(next_id), slots_(servers.size()) {
    lookups_.resize(hosts.size());
    for (std::size_t l = 0; l < hosts.size(); ++l) lookups_[l].host = std::move(hosts[l]);
  }

  Resolution(const Resolution&) = delete;
  Resolution& operator=(const Resolution&) = delete;

  // What still runs at the deadline ends here, also when the transport or
  // the ID source threw: the caller's runtime outlives this call.
  ~Resolution() {
    for (auto& query : queries_) {
      if (query.state == QueryState::running) transport_.drop(query.handle);
    }
  }

  std::vector<DohAnswer> run(TimePoint deadline, std::chrono::milliseconds hedge_delay) {
    const TimePoint hedge_at = transport_.now() + hedge_delay;
    if (!servers_.empty()) {
      for (std::size_t l = 0; l < lookups_.size(); ++l) start_query(l, 0);
    }
    for (;;) {
      const TimePoint now = transport_.now();
      if (now >= deadline) break;
      settle(now >= hedge_at);
      if (ended_ == lookups_.size()) break;
      take(transport_.wait(hedge_pending() ? std::min(deadline, hedge_at) : deadline));
    }
    std::ranges::sort(answers_, {}, &DohAnswer::host);
    return std::move(answers_);
  }

 private:
  void start_query(std::size_t lookup, std::size_t server) {
    const std::size_t index = queries_.size();
    Query& query = queries_.emplace_back();
    query.lookup = lookup;
    query.server = server;
    lookups_[lookup].queries.push_back(index);
    ++lookups_[lookup].live;
    slots_[server].waiting.push_back(index);
  }

  // Called with a permit free. A query that cannot be sent ends at once;
  // without an unguessable ID no server of the lookup is asked.
  void launch(std::size_t index) {
    Query& query = queries_[index];
    const auto id = next_id_();
    if (!id) {
      end_lookup(query.lookup, std::nullopt);
      return;
    }
    query.id = *id;
    auto body = encode_query(query.id, lookups_[query.lookup].host);
    if (!body) {
      end_query(index);
      return;
    }
    auto handle = transport_.post(query.server, servers_[query.server], std::move(*body));
    if (!handle) {
      end_query(index);
      return;
    }
    --slots_[query.server].permits;
    query.state = QueryState::running;
    query.handle = *handle;
    running_.emplace(*handle, index);
  }

  void end_query(std::size_t index) {
    Query& query = queries_[index];
    if (query.state == QueryState::ended) return;
    if (query.state == QueryState::running) {
      ++slots_[query.server].permits;
      running_.erase(query.handle);
    }
    query.state = QueryState::ended;
    --lookups_[query.lookup].live;
  }

  void end_lookup(std::size_t index, std::optional<DohAnswer> answer) {
    Lookup& lookup = lookups_[index];
    lookup.ended = true;
    ++ended_;
    for (const std::size_t q : lookup.queries) {
      if (queries_[q].state == QueryState::running) transport_.drop(queries_[q].handle);
      end_query(q);
    }
    if (answer) answers_.push_back(std::move(*answer));
  }

  bool hedge_pending() const {
    return std::ranges::any_of(lookups_, [](const Lookup& l) { return !l.ended && !l.fallbacks_started; });
  }

  // Applies every step that needs no waiting until none is left: freed
  // permits go to waiting queries, due or idle lookups start their
  // fallbacks, and lookups with nothing left to wait for end. A query that
  // fails while being sent can free a permit or idle its lookup again,
  // hence the repeat; each round consumes a waiting query or a lookup step.
  void settle(bool hedge_due) {
    for (bool changed = true; changed;) {
      changed = false;
      for (auto& slot : slots_) {
        while (slot.permits > 0 && !slot.waiting.empty()) {
          const std::size_t q = slot.waiting.front();
          slot.waiting.pop_front();
          if (queries_[q].state != QueryState::waiting) continue;
          launch(q);
          changed = true;
        }
      }
      for (std::size_t l = 0; l < lookups_.size(); ++l) {
        Lookup& lookup = lookups_[l];
        if (lookup.ended) continue;
        if (!lookup.fallbacks_started && (hedge_due || lookup.live == 0)) {
          lookup.fallbacks_started = true;
          for (std::size_t s = 1; s < servers_.size(); ++s) start_query(l, s);
          changed = true;
        } else if (lookup.fallbacks_started && lookup.live == 0) {
          end_lookup(l, std::nullopt);
          changed = true;
        }
      }
    }
  }

  // Every reported query is ended before any answer is acted on, so that an
  // answer ending its lookup drops only queries that are still running.
  void take(std::vector<QueryTransport::Completion> completions) {
    std::vector<std::pair<std::size_t, const base::Result<QueryTransport::Response>*>> ended;
    for (const auto& completion : completions) {
      const auto found = running_.find(completion.query);
      if (found == running_.end()) continue;
      ended.emplace_back(found->second, &completion.result);
      end_query(found->second);
    }
    for (const auto& [index, result] : ended) {
      const Query& query = queries_[index];
      const Lookup& lookup = lookups_[query.lookup];
      if (lookup.ended || !*result) continue;
      if (const auto address = address_in(**result, query.id, lookup.host)) {
        end_lookup(query.lookup, DohAnswer{lookup.host, format_ipv4(*address), servers_[query.server].label});
      }
    }
  }

  static std::optional<std::uint32_t> address_in(const QueryTransport::Response& response, std::uint16_t id,
                                                 std::string_view host) {
    if (response.status != 200 || !accepts_content_type(response.content_type)) return std::nullopt;
    const auto message = decode_message(response.body);
    if (!message) return std::nullopt;
    const auto address = usable_address(*message, id, host);
    if (!address) return std::nullopt;
    return *address;
  }

  QueryTransport& transport_;
  std::span<const DohServer> servers_;
  const std::function<base::Result<std::uint16_t>()>& next_id_;
  std::vector<ServerSlot> slots_;
  std::vector<Lookup> lookups_;
  std::vector<Query> queries_;
  std::unordered_map<std::uint64_t, std::size_t> running_;  // transport number -> query
  std::size_t ended_ = 0;
  std::vector<DohAnswer> answers_;
};

}  // namespace

std::vector<DohAnswer> resolve(QueryTransport& transport, std::span<const DohServer> servers,
                               std::span<const std::string> hosts, QueryTransport::TimePoint deadline,
                               const std::function<base::Result<std::uint16_t>()>& next_id,
                               std::chrono::milliseconds hedge_delay) {
  if (hosts.empty()) return {};
  if (transport.now() >= deadline) return {};
  std::vector<std::string> distinct;
  std::unordered_set<std::string_view> seen;
  for (const auto& host : hosts) {
    if (seen.insert(host).second) distinct.push_back(host);
  }
  Resolution resolution(transport, servers, std::move(distinct), next_id);
  return resolution.run(deadline, hedge_delay);
}

}  // namespace velmor::doh
