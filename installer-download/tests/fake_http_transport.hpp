#pragma once
// A scripted network for the download's rules: a clock that only moves when
// the rules wait, and servers that answer each address step by step at the
// times a script says. It keeps a trace of what reached it, in milliseconds
// since the start, so that a test can state the whole exchange as a list.

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "installer-download/http_transport.hpp"
#include "installer-download/transfer_loop.hpp"

namespace velmor::download::fake {

using std::chrono::milliseconds;

// Not the clock's epoch, so that no code can lean on zero.
inline const TimePoint kStart = TimePoint(std::chrono::hours(7));

// What a receiver that refuses a head or a chunk hears from the client.
inline const std::string kWriteError = "Failure writing output to destination";

// What a server sends for one request, each step at its time after the
// request started. Without an end step the connection stays open.
class Reply {
 public:
  Reply& head(milliseconds at, long status, std::vector<std::pair<std::string, std::string>> headers = {},
              std::optional<std::uint64_t> length = std::nullopt) {
    steps_.push_back({at, Step::Head, ResponseHead{status, std::move(headers), length}, {}, {}});
    return *this;
  }
  Reply& body(milliseconds at, std::string bytes) {
    steps_.push_back({at, Step::Body, {}, std::move(bytes), {}});
    return *this;
  }
  Reply& end(milliseconds at, std::optional<std::string> error = std::nullopt) {
    steps_.push_back({at, Step::End, {}, {}, std::move(error)});
    return *this;
  }

 private:
  friend class Transport;
  struct Step {
    milliseconds at;
    enum Kind { Head, Body, End } kind;
    ResponseHead head;
    std::string bytes;
    std::optional<std::string> error;
  };
  std::vector<Step> steps_;
};

// The whole response at once: a 200 head announcing the body's length, the
// body, the end.
inline Reply ok(std::string body) {
  const auto length = body.size();
  return Reply().head(milliseconds(0), 200, {}, length).body(milliseconds(0), std::move(body)).end(milliseconds(0));
}

inline Reply redirect(long status, std::string location) {
  return Reply().head(milliseconds(0), status, {{"location", std::move(location)}}).end(milliseconds(0));
}

class Transport final : public HttpTransport {
 public:
  // Requests for `url` get `reply`; a request for an address nobody serves
  // fails the test.
  void serve(const std::string& url, Reply reply) { replies_[url] = std::move(reply); }

  // The time the rules read: it moves only while they wait.
  Clock clock() {
    return [this] { return now_; };
  }

  base::Result<std::unique_ptr<Request>> start(const RequestSpec& spec, ResponseReceiver& receiver) override {
    trace_.push_back(stamp() + (spec.post ? "POST " : "GET ") + spec.address.url);
    const auto reply = replies_.find(spec.address.url);
    if (reply == replies_.end()) {
      ADD_FAILURE() << "request for " << spec.address.url << ", which nobody serves";
      return base::fail("no server");
    }
    const auto number = next_number_++;
    running_.emplace(number, Running{spec.address.url, &receiver, now_, reply->second.steps_});
    return std::make_unique<Handle>(*this, number);
  }

  void wait(milliseconds timeout) override {
    if (++waits_ > 1000000) throw std::runtime_error("the rules keep waiting");
    if (timeout.count() < 0) ADD_FAILURE() << "a negative wait at " << elapsed().count();
    const TimePoint until = now_ + timeout;
    std::optional<TimePoint> due;
    for (const auto& [number, request] : running_) {
      if (!request.ended && request.next < request.steps.size()) {
        const auto at = request.started + request.steps[request.next].at;
        if (!due || at < *due) due = at;
      }
    }
    if (!due || *due > until) {
      now_ = until;
      return;
    }
    if (*due > now_) now_ = *due;
    for (auto& [number, request] : running_) deliver(request);
  }

  const std::vector<std::string>& trace() const { return trace_; }
  milliseconds elapsed() const { return std::chrono::duration_cast<milliseconds>(now_ - kStart); }

 private:
  struct Running {
    std::string url;
    ResponseReceiver* receiver;
    TimePoint started;
    std::vector<Reply::Step> steps;
    std::size_t next = 0;
    bool ended = false;
  };

  class Handle final : public Request {
   public:
    Handle(Transport& transport, std::uint64_t number) : transport_(transport), number_(number) {}
    ~Handle() override { transport_.drop(number_); }

   private:
    Transport& transport_;
    std::uint64_t number_;
  };

  // Every step that is due, in order; a refused head or chunk ends the
  // request as the client would.
  void deliver(Running& request) {
    while (!request.ended && request.next < request.steps.size() &&
           request.started + request.steps[request.next].at <= now_) {
      const auto& step = request.steps[request.next++];
      base::Status taken;
      if (step.kind == Reply::Step::Head) taken = request.receiver->head(step.head);
      if (step.kind == Reply::Step::Body) {
        taken = request.receiver->body(
            std::span(reinterpret_cast<const std::uint8_t*>(step.bytes.data()), step.bytes.size()));
      }
      if (step.kind == Reply::Step::End || !taken) {
        request.ended = true;
        request.receiver->ended(taken ? step.error : std::optional(kWriteError));
      }
    }
  }

  // Abandoned before it ended: the rules gave up on it.
  void drop(std::uint64_t number) {
    const auto found = running_.find(number);
    if (found == running_.end()) return;
    if (!found->second.ended) trace_.push_back(stamp() + "drop " + found->second.url);
    running_.erase(found);
  }

  std::string stamp() const { return std::to_string(elapsed().count()) + " "; }

  TimePoint now_ = kStart;
  std::map<std::string, Reply> replies_;
  std::map<std::uint64_t, Running> running_;  // by number: due steps go out in the order requests started
  std::uint64_t next_number_ = 1;
  std::vector<std::string> trace_;
  std::size_t waits_ = 0;
};

}  // namespace velmor::download::fake
