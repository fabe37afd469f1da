/*
 * Fetches the update policy over the network and returns the release it offers. The request runs
 * on the network's event loop in two waits, first for the response head and then for the end of
 * the body, while a callback gathers the chunks. The complete body then goes through
 * accept_policy, the version floor check and a signature check for each delta, in that order. A
 * failure up to the floor check ends the fetch, while a bad delta is only logged and left out.
 */
#include "installer-download/policy_client.hpp"

#include <optional>
#include <string>

#include "installer-download/policy_acceptance.hpp"
#include "installer-download/version_floor.hpp"

namespace velmor::download {

base::Result<ResolvedRelease> fetch_policy(Network& network, const PolicyRequestContext& context,
                                           std::string_view api_base_address, std::string_view environment,
                                           std::span<const PublisherKey> publisher_keys,
                                           std::chrono::system_clock::time_point now) {
  using namespace std::chrono;
  const auto since_epoch = duration_cast<milliseconds>(now.time_since_epoch());
  // A clock before the epoch gives a negative count, which is refused before it can go into the
  // request address.
  if (since_epoch.count() < 0) return base::fail("the system clock is set before 1970");
  auto address = policy_address(api_base_address, context, since_epoch);
  if (!address) return base::fail(address.error());
  network.observer.log("requesting update policy " + address->url + " as " + context.user_agent);

  auto spec = client_for_address(network, *address);
  if (!spec) return base::fail(spec.error());
  spec->headers.push_back("Cache-Control: no-cache");
  // One point in time serves both waits below, so a slow head leaves less time for the body.
  const auto deadline = network.loop.now() + network.timings.policy_deadline;

  std::string body;
  bool too_large = false;
  // Only a 200 answer's body is read.
  const auto ok = [](const Exchange& head) -> base::Result<bool> { return head.status() == 200; };
  auto exchange = network.loop.start(*spec, ok, [&](std::span<const std::uint8_t> chunk) -> base::Status {
    // Checked before the buffer grows past the limit.
    if (chunk.size() > kMaxPolicyBody - body.size()) {
      too_large = true;
      return base::fail("update policy response is too large");
    }
    body.append(reinterpret_cast<const char*>(chunk.data()), chunk.size());
    return {};
  });
  if (!exchange) return base::fail("update policy request failed: " + exchange.error());
  auto& response = **exchange;

  // A cancel is seen while the server keeps its answer back, not only at the deadline.
  const auto cancelled = [&] { return network.observer.is_cancelled(); };
  const bool answered =
      network.loop.run_until([&] { return response.head_complete() || response.finished() || cancelled(); }, deadline);
  // Tested before the timeout, so a cancel is reported as a cancel even when the deadline has
  // passed too.
  if (cancelled()) return base::fail(std::string(kDownloadCancelled));
  if (!answered) return base::fail("update policy request timed out");
  // The wait also ends when the exchange finishes without a head, for example on a failed
  // connection.
  if (!response.head_complete()) {
    return base::fail("update policy request failed: " + response.error().value_or("no response"));
  }
  if (response.status() != 200)
    return base::fail("update policy request returned HTTP " + std::to_string(response.status()));
  const bool ended = network.loop.run_until([&] { return response.finished() || cancelled(); }, deadline);
  if (cancelled()) return base::fail(std::string(kDownloadCancelled));
  if (!ended) return base::fail("update policy request timed out");
  // Comes before the general error test, so an oversized body gets this message whatever error the
  // exchange holds.
  if (too_large) return base::fail("update policy response is too large");
  if (response.error()) return base::fail("update policy response failed: " + *response.error());
  auto accepted = accept_policy(body, expected_policy_environment(environment), publisher_keys, now);
  if (!accepted) return base::fail(accepted.error());
  network.observer.log("update policy signature verified: key " + accepted->key_id);
  auto& release = accepted->document.release;
  // A replayed older policy, signed as it is, must not take an installation back.
  if (auto floor = check_version_floor(release.version, context.registered_version); !floor) {
    return base::fail(floor.error());
  }
  auto& document = accepted->document;
  for (const auto& line : document.deltas.ignored) network.observer.log(line);
  for (auto& delta : document.deltas.offered) {
    auto delta_key = verify_delta(document.signed_release, delta, publisher_keys, now, Expiry::Required);
    if (!delta_key) {
      network.observer.log("update policy delta ignored: " + delta_key.error());
      continue;
    }
    release.deltas.push_back(std::move(delta.offer));
  }
  // release is a reference into accepted, so without the move the result would be copied.
  return std::move(release);
}

}  // namespace velmor::download
