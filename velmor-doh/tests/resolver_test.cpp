#include "velmor-doh/resolver.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "fake_query_transport.hpp"

namespace velmor::doh {
namespace {

using namespace std::chrono_literals;
using fake::answer_message;
using fake::answers;
using fake::by_host;
using fake::fails;
using fake::http_ok;
using fake::Posted;
using fake::replies;
using fake::silent;
using std::chrono::milliseconds;
using Trace = std::vector<std::string>;

// Order matters: the first entry is the primary and the other two are the fallbacks. The server
// lists given to fake::Transport match these entries by position, so reordering them would change
// the expected traces.
const std::vector<DohServer> kServers{
    {"self", "https://192.0.2.10/dns-query", "pinned certificate"},
    {"alidns", "https://192.0.2.11/dns-query", "built-in roots"},
    {"dnspod", "https://192.0.2.12/dns-query", "built-in roots"},
};

const std::string kHost = "host.example";

// Takes a new ID source for each call, so no case depends on how many IDs an earlier one drew. The
// deadline counts from the start of the run; the 300 ms default is where the "300 post" lines in
// the traces come from.
std::vector<DohAnswer> run(fake::Transport& transport, const std::vector<std::string>& hosts,
                           milliseconds deadline = 5000ms, milliseconds hedge_delay = 300ms) {
  fake::Ids ids;
  return resolve(transport, kServers, hosts, fake::at(deadline), ids.source(), hedge_delay);
}

DohAnswer answer(std::string address, std::string server) { return {kHost, std::move(address), std::move(server)}; }

// The spaces around the label make it match as a whole word after "post", which leaves out "drop"
// and "no client" lines for the same server.
Trace posts_to(const fake::Transport& transport, const std::string& label) {
  Trace posts;
  std::ranges::copy_if(transport.trace(), std::back_inserter(posts),
                       [&](const std::string& line) { return line.find(" post " + label + " ") != std::string::npos; });
  return posts;
}

// A timer that fires early or late, or wins over an answer that is already
// in, shows as fallback requests that should not exist.
TEST(Resolve, PrimaryAnsweringAroundTheHedgeDelay) {
  // At 300 ms the answer and the hedge timer fall due together, and the answer has to win, so no
  // fallback is posted. One millisecond later the fallbacks have already gone out at 300 and are
  // dropped at 301, when the primary answers.
  const std::vector<std::pair<milliseconds, Trace>> cases{
      {120ms, {"0 post self host.example"}},
      {300ms, {"0 post self host.example"}},
      {301ms,
       {"0 post self host.example", "300 post alidns host.example", "300 post dnspod host.example",
        "301 drop alidns host.example", "301 drop dnspod host.example"}},
  };
  for (const auto& [delay, trace] : cases) {
    fake::Transport transport({{answers("93.184.216.34", delay)}, {silent()}, {silent()}});
    EXPECT_EQ(run(transport, {kHost}), std::vector{answer("93.184.216.34", "self")}) << delay.count();
    EXPECT_EQ(transport.trace(), trace) << delay.count();
    // The lookup returns at the moment of the answer, even in the last case, where two fallbacks
    // are still running.
    EXPECT_EQ(transport.elapsed(), delay);
  }
}

// Every way a query can end without an address counts the same: before the
// hedge delay it sends the fallbacks out at once, and it is never taken as
// an answer.
TEST(Resolve, PrimaryEndingWithoutAddressStartsTheFallbacksAtOnce) {
  const std::string kPublic = "93.184.216.34";
  // Alters the DNS message before it is encoded, while changed_http below alters the finished HTTP
  // response. The reply carries a usable address apart from that one change, so if a check let it
  // through, the result would name self instead of alidns.
  auto changed = [&](std::function<void(wire::Response&)> change) {
    // The reply is built after this helper has returned, so the lambda copies what it needs; a
    // reference to the parameter change would dangle by then.
    return replies([=](const Posted& query) {
      auto message = answer_message(query, {kPublic});
      change(message);
      return http_ok(message);
    });
  };
  auto changed_http = [&](std::function<void(QueryTransport::Response&)> change) {
    return replies([=](const Posted& query) {
      auto response = http_ok(answer_message(query, {kPublic}));
      change(response);
      return response;
    });
  };
  struct Case {
    std::string what;
    fake::Server primary;
    milliseconds fallbacks_at;
  };
  // Only the primary that fails after 100 ms moves the fallbacks away from 0. In the case without
  // a client the scripted answer is never played, because no query can be posted.
  const std::vector<Case> cases{
      {"refused", {fails()}, 0ms},
      {"refused after 100 ms", {fails(100ms)}, 100ms},
      {"client cannot be built", {answers(kPublic), "TLS backend unavailable"}, 0ms},
      {"status 203", {changed_http([](auto& r) { r.status = 203; })}, 0ms},
      {"status 500", {changed_http([](auto& r) { r.status = 500; })}, 0ms},
      {"Content-Type in capitals", {changed_http([](auto& r) { r.content_type = "Application/dns-message"; })}, 0ms},
      {"no Content-Type", {changed_http([](auto& r) { r.content_type.reset(); })}, 0ms},
      {"undecodable body",
       {changed_http([](auto& r) {
         // Three bytes are too short for the 12-byte DNS header, so decoding fails before any
         // field can be compared.
         r.body = {0x01, 0x00, 0x81};
       })},
       0ms},
      // With IDs drawn in sequence, this is the ID the next query gets.
      {"another query's ID", {changed([](auto& m) { ++m.id; })}, 0ms},
      {"NXDOMAIN", {changed([](auto& m) { m.rcode = 3; })}, 0ms},
      {"truncated", {changed([](auto& m) { m.tc = true; })}, 0ms},
      {"only private addresses",
       {replies([](const Posted& q) {
         return http_ok(answer_message(q, {"10.1.2.3", "192.168.0.1"}));
       })},
       0ms},
  };
  for (const auto& [what, primary, at] : cases) {
    // alidns answers 50 ms after it is asked and dnspod stays silent, so dnspod is dropped 50 ms
    // after the fallbacks start: for the failure at 100 ms that is 150. The primary has no drop
    // line because its query has already ended.
    fake::Transport transport({primary, {answers("1.2.3.4", 50ms)}, {silent()}});
    EXPECT_EQ(run(transport, {kHost}), std::vector{answer("1.2.3.4", "alidns")}) << what;
    const auto t = std::to_string(at.count());
    // A server without a client leaves a "no client" line in place of its post.
    const auto first = primary.build_error ? "0 no client self host.example" : "0 post self host.example";
    EXPECT_EQ(transport.trace(), (Trace{first, t + " post alidns host.example", t + " post dnspod host.example",
                                        std::to_string(at.count() + 50) + " drop dnspod host.example"}))
        << what;
  }
}

// The first usable answer after the hedge wins, whichever server gives it;
// everything still running is dropped then, and only then.
TEST(Resolve, SilentPrimaryIsHedgedAtTheDelay) {
  const auto private_only = replies([](const Posted& q) { return http_ok(answer_message(q, {"10.1.2.3"})); }, 100ms);
  struct Case {
    std::string what;
    fake::Script alidns, dnspod;
    DohAnswer answer;
    Trace ends;  // after the three posts
  };
  // Fallback delays count from the posts at 300. In the first case dnspod answers at 300 + 100 =
  // 400, before alidns would at 500. In the second, dnspod's private address arrives at 400 and
  // ends only its own query, so the lookup goes on until alidns answers at 500. In the third, both
  // answers are in at 400, so dnspod has nothing left to drop.
  const std::vector<Case> cases{
      {"faster fallback wins",
       answers("1.2.3.4", 200ms),
       answers("5.6.7.8", 100ms),
       answer("5.6.7.8", "dnspod"),
       {"400 drop self host.example", "400 drop alidns host.example"}},
      {"an answer without address changes nothing",
       answers("1.2.3.4", 200ms),
       private_only,
       answer("1.2.3.4", "alidns"),
       {"500 drop self host.example"}},
      {"answers at the same instant: the first sent wins",
       answers("1.2.3.4", 100ms),
       answers("5.6.7.8", 100ms),
       answer("1.2.3.4", "alidns"),
       {"400 drop self host.example"}},
  };
  for (const auto& [what, alidns, dnspod, expected, ends] : cases) {
    fake::Transport transport({{silent()}, {alidns}, {dnspod}});
    EXPECT_EQ(run(transport, {kHost}), std::vector{expected}) << what;
    Trace trace{"0 post self host.example", "300 post alidns host.example", "300 post dnspod host.example"};
    trace.insert(trace.end(), ends.begin(), ends.end());
    EXPECT_EQ(transport.trace(), trace) << what;
  }
}

// Waiting past the deadline, or leaving queries running behind it, would
// delay the caller's fallback to the system resolver.
TEST(Resolve, NoAnswerBeforeTheDeadlineGivesAnEmptyListAtTheDeadline) {
  struct Case {
    std::string what;
    fake::Script primary;
    milliseconds deadline;
    Trace trace;
  };
  // 5001 ms is one millisecond past the deadline, so that answer must be dropped, not waited for.
  // With a deadline of 200 ms the hedge at 300 is never reached, and the fallbacks must not be
  // posted at all.
  const std::vector<Case> cases{
      {"all silent",
       silent(),
       5000ms,
       {"0 post self host.example", "300 post alidns host.example", "300 post dnspod host.example",
        "5000 drop self host.example", "5000 drop alidns host.example", "5000 drop dnspod host.example"}},
      {"primary answers too late",
       answers("93.184.216.34", 5001ms),
       5000ms,
       {"0 post self host.example", "300 post alidns host.example", "300 post dnspod host.example",
        "5000 drop self host.example", "5000 drop alidns host.example", "5000 drop dnspod host.example"}},
      {"deadline before the hedge delay", silent(), 200ms, {"0 post self host.example", "200 drop self host.example"}},
  };
  for (const auto& [what, primary, deadline, trace] : cases) {
    fake::Transport transport({{primary}, {silent()}, {silent()}});
    EXPECT_EQ(run(transport, {kHost}, deadline), std::vector<DohAnswer>{}) << what;
    EXPECT_EQ(transport.elapsed(), deadline) << what;
    EXPECT_EQ(transport.trace(), trace) << what;
  }
}

// A lookup with nothing left to wait for ends at once instead of holding
// the caller until the deadline.
TEST(Resolve, LookupWithNothingLeftRunningEndsAtOnce) {
  struct Case {
    std::string what;
    std::vector<fake::Server> servers;
    std::string host;
    Trace trace;
  };
  // When the primary fails at 0 the fallbacks start at 0 too, and once they have failed nothing is
  // pending. The name "bad..example" has an empty label in the middle, which a DNS query cannot
  // carry, so its trace stays empty: no server is contacted.
  const std::vector<Case> cases{
      {"every server refuses",
       {{fails()}, {fails()}, {fails()}},
       kHost,
       {"0 post self host.example", "0 post alidns host.example", "0 post dnspod host.example"}},
      {"no client can be built",
       {{silent(), "no TLS"}, {silent(), "no TLS"}, {silent(), "no TLS"}},
       kHost,
       {"0 no client self host.example", "0 no client alidns host.example", "0 no client dnspod host.example"}},
      {"host that no query can be built for", {{silent()}, {silent()}, {silent()}}, "bad..example", {}},
  };
  for (const auto& [what, servers, host, trace] : cases) {
    fake::Transport transport(servers);
    EXPECT_EQ(run(transport, {host}), std::vector<DohAnswer>{}) << what;
    EXPECT_EQ(transport.elapsed(), 0ms) << what;
    EXPECT_EQ(transport.trace(), trace) << what;
  }
}

TEST(Resolve, SeveralHostsGetOneAnswerEachSortedBytewise) {
  // self has no script for c.example and does not answer it, so that host is hedged at 300 ms and
  // answered by alidns at 310. No server answers silent.example.
  fake::Transport transport({
      {by_host({{"a.example", answers("1.1.1.1", 10ms)}, {"B.example", answers("2.2.2.2", 20ms)}})},
      {by_host({{"c.example", answers("3.3.3.3", 10ms)}})},
      {silent()},
  });
  const auto answers = run(transport, {"c.example", "a.example", "silent.example", "a.example", "B.example"});
  // "B.example" comes first because the byte for 'B' (0x42) is lower than the one for 'a' (0x61).
  // The result keeps the spelling the caller passed in, and a host without an answer has no entry.
  EXPECT_EQ(answers, (std::vector<DohAnswer>{{"B.example", "2.2.2.2", "self"},
                                             {"a.example", "1.1.1.1", "self"},
                                             {"c.example", "3.3.3.3", "alidns"}}));
  // One lookup per distinct host; the one without an answer holds the rest
  // only until the deadline.
  EXPECT_EQ(std::ranges::count(transport.trace(), "0 post self a.example"), 1);
  EXPECT_EQ(transport.elapsed(), 5000ms);
}

// Permits come back when a query is answered and when it is dropped; the
// queries that waited for them are sent then, in the order they started.
TEST(Resolve, AtMostEightQueriesInFlightPerServer) {
  // Ten hosts are two more than the limit, so h8 and h9 have to wait for a permit.
  std::vector<std::string> hosts;
  for (int i = 0; i < 10; ++i) hosts.push_back("h" + std::to_string(i) + ".example");
  auto posted = [&](std::size_t from, std::size_t to, milliseconds at) {
    Trace lines;
    for (std::size_t i = from; i < to; ++i) lines.push_back(std::to_string(at.count()) + " post self " + hosts[i]);
    return lines;
  };
  auto concat = [](Trace a, const Trace& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
  };

  {
    SCOPED_TRACE("silent primary: permits freed by drops");
    // Eight queries go to self at 0 and to alidns at 300. Their answers at 400 end eight lookups,
    // whose drops free permits for h8 and h9. Those two are answered at 500, so alidns was asked
    // at 400 as well: their hedge delay ran while they waited for a permit. Counted from their own
    // post, it would have ended them at 400 + 300 + 100 = 800.
    fake::Transport transport({{silent()}, {answers("1.2.3.4", 100ms)}, {silent()}});
    const auto answers = run(transport, hosts);
    ASSERT_EQ(answers.size(), 10u);
    EXPECT_TRUE(std::ranges::all_of(answers, [](const DohAnswer& a) { return a.server == "alidns"; }));
    EXPECT_EQ(posts_to(transport, "self"), concat(posted(0, 8, 0ms), posted(8, 10, 400ms)));
    // The limit holds for each server separately: all three reach eight, and a full primary does
    // not keep the fallbacks from being asked.
    for (std::size_t server = 0; server < 3; ++server) EXPECT_EQ(transport.most_in_flight(server), 8u) << server;
    EXPECT_EQ(transport.elapsed(), 500ms);
  }
  {
    SCOPED_TRACE("slow primary, no hedge: permits freed by answers");
    fake::Transport transport({{answers("93.184.216.34", 1000ms)}, {silent()}, {silent()}});
    // A hedge delay of 10000 ms lies beyond the deadline, so only the primary is asked. Eight
    // answers at 1000 free the permits for the last two queries, which end at 2000. The ten trace
    // lines are all posts, with no drops.
    const auto answers = run(transport, hosts, 5000ms, 10000ms);
    EXPECT_EQ(answers.size(), 10u);
    EXPECT_EQ(transport.trace().size(), 10u);
    EXPECT_EQ(posts_to(transport, "self"), concat(posted(0, 8, 0ms), posted(8, 10, 1000ms)));
    EXPECT_EQ(transport.most_in_flight(0), 8u);
    EXPECT_EQ(transport.elapsed(), 2000ms);
  }
}

// The answer is checked against the ID of the query it answers; the fake
// servers echo the ID they read from the posted body.
TEST(Resolve, EveryQueryCarriesAFreshIdFromTheSource) {
  // With self silent and alidns answering after the hedge, one host is sent to all three servers,
  // which gives three queries to compare.
  fake::Transport transport({{silent()}, {answers("1.2.3.4", 100ms)}, {silent()}});
  fake::Ids ids;
  const auto answers = resolve(transport, kServers, std::vector{kHost}, fake::at(5000ms), ids.source());
  EXPECT_EQ(answers, std::vector{answer("1.2.3.4", "alidns")});
  ASSERT_EQ(transport.posted().size(), 3u);
  for (std::size_t i = 0; i < 3; ++i) {
    EXPECT_EQ(transport.posted()[i].label, kServers[i].label);
    // The fake source counts up from 0x100, so the three posts carry 0x100, 0x101 and 0x102.
    // Sharing one ID among the servers for the same host would fail here.
    EXPECT_EQ(transport.posted()[i].id, 0x100 + i);
    EXPECT_EQ(transport.posted()[i].host, kHost);
  }
  // No ID is drawn beyond the three that were posted.
  EXPECT_EQ(ids.drawn, 3u);
}

// A failing ID source ends the lookup that drew: nothing more is sent for
// it, its query still running is dropped, and other lookups go on.
TEST(Resolve, AFailingIdSourceEndsTheLookup) {
  const struct {
    std::size_t fail_from;
    bool primary_answers;
    std::vector<std::string> hosts;
    std::vector<DohAnswer> answers;
    Trace trace;
  } cases[] = {
      {0, true, {kHost}, {}, {}},
      // The draw for the fallbacks at the hedge delay fails.
      {1, false, {kHost}, {}, {"0 post self host.example", "300 drop self host.example"}},
      {1, true, {kHost, "b.example"}, {answer("1.2.3.4", "self")}, {"0 post self host.example"}},
  };
  for (const auto& c : cases) {
    fake::Transport transport(
        {{c.primary_answers ? answers("1.2.3.4", 100ms) : silent()}, {answers("5.6.7.8")}, {answers("5.6.7.8")}});
    fake::Ids ids;
    ids.fail_from = c.fail_from;
    EXPECT_EQ(resolve(transport, kServers, c.hosts, fake::at(5000ms), ids.source()), c.answers) << c.fail_from;
    EXPECT_EQ(transport.trace(), c.trace) << c.fail_from;
    EXPECT_LT(transport.elapsed(), 5000ms) << c.fail_from;
  }
}

TEST(Resolve, NothingToDoReturnsAtOnce) {
  const std::vector<std::pair<std::vector<std::string>, milliseconds>> cases{
      {{}, 5000ms}, {{kHost}, 0ms},  // the deadline has passed already
  };
  for (const auto& [hosts, deadline] : cases) {
    // The primary would answer if it were asked, so an empty result shows that no query was sent,
    // not that one went unanswered.
    fake::Transport transport({{answers("93.184.216.34")}, {silent()}, {silent()}});
    fake::Ids ids;
    EXPECT_EQ(resolve(transport, kServers, hosts, fake::at(deadline), ids.source()), std::vector<DohAnswer>{});
    EXPECT_EQ(transport.trace(), Trace{});
    // Returning without a single wait matters as much as the empty result: neither an empty host
    // list nor a passed deadline may enter the wait loop.
    EXPECT_EQ(transport.waits(), 0u);
    EXPECT_EQ(ids.drawn, 0u);
  }
}

}  // namespace
}  // namespace velmor::doh
