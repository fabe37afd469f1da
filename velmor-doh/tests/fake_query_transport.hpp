#pragma once
// A scripted stand-in for the caller's runtime: a clock that only moves
// when the resolver waits, and servers that answer each query as a script
// says. It keeps a trace of what reached it, in milliseconds since the
// start, so that a test can state the whole exchange as a short list.

#include <gtest/gtest.h>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <ostream>
#include <stdexcept>
#include <string>
#include <vector>

#include "dns_builder.hpp"
#include "velmor-doh/dns_message.hpp"
#include "velmor-doh/query_transport.hpp"
#include "velmor-doh/resolver.hpp"

namespace velmor::doh {

inline void PrintTo(const DohAnswer& answer, std::ostream* out) {
  *out << "{" << answer.host << ", " << answer.address << ", " << answer.server << "}";
}

namespace fake {

using std::chrono::milliseconds;
using Response = QueryTransport::Response;
using TimePoint = QueryTransport::TimePoint;

// Not the clock's epoch, so that no code can lean on zero.
inline const TimePoint kStart = TimePoint(std::chrono::hours(7));

inline TimePoint at(milliseconds offset) { return kStart + offset; }

// One query as the server saw it, read back from the posted body.
struct Posted {
  std::size_t server = 0;
  std::string label;
  std::uint16_t id = 0;
  std::string host;  // the question name
  milliseconds posted_at{0};
};

struct Reply {
  milliseconds after{0};
  base::Result<Response> result;
};

// What a server does with a query; nullopt: it never answers.
using Script = std::function<std::optional<Reply>(const Posted&)>;

// A good answer's message to `query`: its ID and question, and one A record
// for each address.
inline wire::Response answer_message(const Posted& query, const std::vector<std::string>& addresses) {
  wire::Response message{.id = query.id, .questions = {{query.host}}};
  for (const auto& address : addresses) message.answers.push_back(wire::a(query.host, address));
  return message;
}

inline Response http_ok(const wire::Response& message) { return {200, "application/dns-message", message.bytes()}; }

inline Script replies(std::function<Response(const Posted&)> make, milliseconds after = milliseconds(0)) {
  return [=](const Posted& query) -> std::optional<Reply> { return Reply{after, make(query)}; };
}

inline Script answers(std::string address, milliseconds after = milliseconds(0)) {
  return replies([=](const Posted& query) { return http_ok(answer_message(query, {address})); }, after);
}

inline Script fails(milliseconds after = milliseconds(0)) {
  return [=](const Posted&) -> std::optional<Reply> { return Reply{after, base::fail("Connection refused")}; };
}

inline Script silent() {
  return [](const Posted&) -> std::optional<Reply> { return std::nullopt; };
}

// Each host as its own script says; hosts not listed never get an answer.
inline Script by_host(std::map<std::string, Script> scripts) {
  return [=](const Posted& query) -> std::optional<Reply> {
    const auto found = scripts.find(query.host);
    return found == scripts.end() ? std::nullopt : found->second(query);
  };
}

struct Server {
  Server(Script script, std::optional<std::string> build_error = std::nullopt)
      : script(std::move(script)), build_error(std::move(build_error)) {}
  Script script;
  std::optional<std::string> build_error;  // the client cannot be built
};

class Transport final : public QueryTransport {
 public:
  explicit Transport(std::vector<Server> servers) : servers_(std::move(servers)), in_flight_(servers_.size()) {
    most_in_flight_.resize(servers_.size());
  }

  TimePoint now() override { return kStart + elapsed_; }

  base::Result<std::uint64_t> post(std::size_t server_index, const DohServer& server,
                                   std::vector<std::uint8_t> body) override {
    if (server_index >= servers_.size()) throw std::logic_error("no such server");
    const auto message = decode_message(body);
    if (!message || message->questions.size() != 1) {
      ADD_FAILURE() << "posted body is no query";
      return base::fail("bad query");
    }
    Posted query{server_index, server.label, message->header.id, message->questions[0].name, ms(elapsed_)};
    if (servers_[server_index].build_error) {
      trace_.push_back(stamp() + "no client " + server.label + " " + query.host);
      return base::fail(*servers_[server_index].build_error);
    }
    trace_.push_back(stamp() + "post " + server.label + " " + query.host);
    const std::uint64_t number = next_number_++;
    posted_.push_back(query);
    auto reply = servers_[server_index].script(query);
    running_.emplace(number, Running{server_index, server.label, query.host,
                                     reply ? std::optional(elapsed_ + reply->after) : std::nullopt,
                                     reply ? std::move(reply->result) : base::fail("never")});
    const std::size_t now_in_flight = ++in_flight_[server_index];
    if (now_in_flight > most_in_flight_[server_index]) most_in_flight_[server_index] = now_in_flight;
    return number;
  }

  void drop(std::uint64_t query) override {
    const auto found = running_.find(query);
    if (found == running_.end()) {
      ADD_FAILURE() << "dropped query " << query << ", which is not running";
      return;
    }
    trace_.push_back(stamp() + "drop " + found->second.label + " " + found->second.host);
    --in_flight_[found->second.server];
    running_.erase(found);
  }

  std::vector<Completion> wait(TimePoint until) override {
    if (++waits_ > 100000) throw std::runtime_error("the resolver keeps waiting");
    std::optional<std::chrono::steady_clock::duration> due;
    for (const auto& [number, query] : running_) {
      if (query.ends_at && (!due || *query.ends_at < *due)) due = query.ends_at;
    }
    if (!due || kStart + *due > until) {
      if (until <= now()) ADD_FAILURE() << "a wait that cannot advance the clock, at " << ms(elapsed_).count();
      if (until > now()) elapsed_ = until - kStart;
      return {};
    }
    elapsed_ = *due;
    std::vector<Completion> ended;
    for (auto it = running_.begin(); it != running_.end();) {
      if (it->second.ends_at == due) {
        ended.push_back({it->first, std::move(it->second.result)});
        --in_flight_[it->second.server];
        it = running_.erase(it);
      } else {
        ++it;
      }
    }
    return ended;
  }

  const std::vector<std::string>& trace() const { return trace_; }
  const std::vector<Posted>& posted() const { return posted_; }
  milliseconds elapsed() const { return ms(elapsed_); }
  std::size_t waits() const { return waits_; }
  std::size_t most_in_flight(std::size_t server) const { return most_in_flight_.at(server); }

 private:
  struct Running {
    std::size_t server = 0;
    std::string label;
    std::string host;
    std::optional<std::chrono::steady_clock::duration> ends_at;
    base::Result<Response> result;
  };

  static milliseconds ms(std::chrono::steady_clock::duration d) { return std::chrono::duration_cast<milliseconds>(d); }
  std::string stamp() const { return std::to_string(ms(elapsed_).count()) + " "; }

  std::vector<Server> servers_;
  std::chrono::steady_clock::duration elapsed_{0};
  std::uint64_t next_number_ = 1;
  std::map<std::uint64_t, Running> running_;  // by number: completions come in posting order
  std::vector<Posted> posted_;
  std::vector<std::string> trace_;
  std::vector<std::size_t> in_flight_;
  std::vector<std::size_t> most_in_flight_;
  std::size_t waits_ = 0;
};

// The ID source of a test: 0x100, 0x101, ... in order of drawing.
// From draw number `fail_from` on (counted from 0), the source fails.
struct Ids {
  std::uint16_t next = 0x100;
  std::size_t drawn = 0;
  std::size_t fail_from = SIZE_MAX;
  std::function<base::Result<std::uint16_t>()> source() {
    return [this]() -> base::Result<std::uint16_t> {
      if (drawn++ >= fail_from) return base::fail("the system's random source failed");
      return next++;
    };
  }
};

}  // namespace fake
}  // namespace velmor::doh
