/*
 * Runs HTTP exchanges on top of a transport. start links an Exchange to its request, and run_until
 * keeps calling the transport's wait, during which the curl transport reports head, body and end
 * to the Exchange. The loop must outlive its exchanges, since they use its clock and transport.
 */
#include "installer-download/transfer_loop.hpp"

#include <algorithm>

#include "installer-base/unicode.hpp"

namespace velmor::download {

namespace {

// Long enough to sleep, short enough that a caller's own condition (a
// cancel flag) is looked at several times a second.
constexpr std::chrono::milliseconds kLongestPoll{100};

}  // namespace

bool is_header_value(std::string_view text) {
  return std::none_of(text.begin(), text.end(), [](char c) {
    // With a signed char, bytes from 0x80 up would be negative and pass for control characters.
    const auto u = static_cast<unsigned char>(c);
    return (u < 0x20 && c != '\t') || u == 0x7F;
  });
}

Exchange::Exchange(const TransferLoop& loop, HeadCheck check, BodySink sink)
    : loop_(loop), check_(std::move(check)), sink_(std::move(sink)) {}

// The request goes first: the transport must not report to a half-destroyed
// receiver.
Exchange::~Exchange() { request_.reset(); }

std::optional<std::string> Exchange::header(std::string_view name) const {
  const auto key = base::ascii_lower(name);
  // The search runs backwards, so the last of several equal headers wins. Stored names must be
  // lower case, as the curl transport makes them.
  for (auto it = head_.headers.rbegin(); it != head_.headers.rend(); ++it) {
    if (it->first == key) return it->second;
  }
  return std::nullopt;
}

std::unexpected<std::string> Exchange::abort(std::string text) {
  // The text is kept here because the transport only learns that it must stop; the general error
  // it then gives to ended does not replace this one.
  error_ = text;
  return base::fail(std::move(text));
}

base::Status Exchange::head(const ResponseHead& head) {
  head_ = head;
  head_complete_ = true;
  last_chunk_at_ = loop_.now();
  if (check_) {
    auto accepted = check_(*this);
    if (!accepted) return abort(std::move(accepted.error()));
    accepted_ = *accepted;
  }
  return {};
}

base::Status Exchange::body(std::span<const std::uint8_t> chunk) {
  // The body of a response that was not accepted is dropped but reported as taken, so the transfer
  // can finish normally.
  if (!accepted_) return {};
  ++chunks_;
  last_chunk_at_ = loop_.now();
  if (sink_) {
    if (auto taken = sink_(chunk); !taken) return abort(std::move(taken.error()));
  }
  return {};
}

void Exchange::ended(std::optional<std::string> error) {
  finished_ = true;
  if (error && !error_) error_ = std::move(error);
}

TransferLoop::TransferLoop(Clock clock) : owned_(curl_transport()), transport_(*owned_), clock_(std::move(clock)) {}

TransferLoop::TransferLoop(HttpTransport& transport, Clock clock) : transport_(transport), clock_(std::move(clock)) {}

base::Result<std::unique_ptr<Exchange>> TransferLoop::start(const RequestSpec& spec, HeadCheck check, BodySink sink) {
  // The exchange gets its final address first, because the transport keeps a reference to it as
  // the receiver.
  std::unique_ptr<Exchange> exchange(new Exchange(*this, std::move(check), std::move(sink)));
  auto request = transport_.start(spec, *exchange);
  if (!request) return base::fail(request.error());
  exchange->request_ = std::move(*request);
  return exchange;
}

bool TransferLoop::run_until(const std::function<bool()>& done, TimePoint deadline) {
  // The first round only takes what is ready.
  for (std::chrono::milliseconds timeout{0};;) {
    transport_.wait(timeout);
    // The condition is tested before the deadline, so a result from the last round still counts.
    if (done()) return true;
    const auto now = clock_();
    if (now >= deadline) return false;
    // Rounding up turns a remaining 0.4 ms into 1 ms; rounding down would give 0 and a busy loop.
    timeout = std::min(std::chrono::ceil<std::chrono::milliseconds>(deadline - now), kLongestPoll);
  }
}

}  // namespace velmor::download
