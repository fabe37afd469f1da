#include "installer-download/installer_download.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "fake_http_transport.hpp"
#include "installer-bundle-test/fixtures.hpp"
#include "signed_policy.hpp"
#include "velmor-test/temp_directory.hpp"

namespace velmor::download {
namespace {

using namespace std::chrono_literals;
using fake::Reply;
using std::chrono::milliseconds;
using Trace = std::vector<std::string>;
namespace fs = std::filesystem;

// Apart, so that a rule that waits for the wrong one shows.
constexpr milliseconds kHead = 20000ms;
constexpr milliseconds kStall = 7000ms;

const std::string kFile = "https://cdn.velmor.test/Setup.exe";

std::string ms(milliseconds t) { return std::to_string(t.count()) + " "; }

// A full installer: stored stripped once every check has passed.
std::string installer() {
  const auto bytes = bundle::testing::make_bundle(bundle::testing::make_pe(), bundle::testing::Bytes(5000, 'p'),
                                                  bundle::testing::Bytes(8192, 'c'));
  return {bytes.begin(), bytes.end()};
}

// `body` in as many pieces as `times`, each at its time after the head; the
// end comes with the last piece.
Reply pieces(const std::string& body, const std::vector<milliseconds>& times, milliseconds head_at = 0ms) {
  Reply reply;
  reply.head(head_at, 200, {}, body.size());
  const std::size_t piece = body.size() / times.size() + 1;
  for (std::size_t i = 0; i < times.size(); ++i) reply.body(head_at + times[i], body.substr(i * piece, piece));
  return reply.end(head_at + times.back());
}

class Observer : public DownloadObserver {
 public:
  std::function<bool(const Observer&)> cancel = [](const Observer&) { return false; };
  bool resolved = false;
  bool received = false;  // a report with bytes has come

  bool is_cancelled() override { return cancel(*this); }
  void log(std::string_view) override {}
  void release_resolved(const ResolvedRelease&) override { resolved = true; }
  void progress(const ProgressReport& report) override { received = received || report.received.value_or(0) > 0; }
};

class DownloadRulesTest : public ::testing::Test {
 protected:
  DownloadRulesTest() {
    timings_.response_head = kHead;
    timings_.chunk_stall = kStall;
  }

  // A network, an observer and a download directory none of the earlier
  // cases has touched, where the policy names kFile for the installer with
  // its size and digest.
  void fresh() {
    transport_ = fake::Transport();
    observer_ = Observer();
    directory_ = dir_.path() / ("velmor-installer-" + std::to_string(++runs_));
    const auto policy = testing::signed_policy("6.1.0", kFile, file_.size(), bundle::testing::hex_sha256(file_));
    const auto at = policy_address(kApi, context_, kSinceEpoch);
    ASSERT_TRUE(at) << at.error();
    transport_.serve(at->url, fake::ok(policy));
  }

  base::Result<DownloadedInstaller> download() {
    const DownloadRequest request{directory_, context_, std::string(kApi), "pro", testing::test_publisher_keys()};
    DownloadSetup setup;
    setup.trust_anchors = "roots";
    setup.timings = timings_;
    setup.clock = transport_.clock();
    setup.wall_clock = [] { return std::chrono::system_clock::time_point(kSinceEpoch); };
    return download_installer(transport_, request, observer_, setup);
  }

  // What reached the network after the policy request.
  Trace file_trace() const {
    Trace lines;
    std::ranges::copy_if(transport_.trace(), std::back_inserter(lines),
                         [](const std::string& line) { return line.find("//api.") == std::string::npos; });
    return lines;
  }

  std::vector<std::string> stored_names() const {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(directory_)) names.push_back(entry.path().filename().string());
    return names;
  }

  static constexpr std::string_view kApi = "https://api.velmor.test";
  static constexpr milliseconds kSinceEpoch = 1700000000123ms;  // the request's time, sent in its address

  const std::string file_ = installer();
  const PolicyRequestContext context_{"0.0.0", false, "VelmorInstaller/6.0.2 (test)"};
  fake::Transport transport_;
  Observer observer_;
  Timings timings_;
  test_support::TempDirectory dir_{"download-rules"};
  fs::path directory_;
  int runs_ = 0;
};

// Every redirect status is followed, to relative and absolute locations
// alike, five times in a row; each hop is a request of its own.
TEST_F(DownloadRulesTest, RedirectsAreFollowedUpToFiveTimes) {
  fresh();
  transport_.serve(kFile, fake::redirect(301, "/a"));
  transport_.serve("https://cdn.velmor.test/a", fake::redirect(302, "b?x=1"));
  transport_.serve("https://cdn.velmor.test/b?x=1", fake::redirect(303, "https://mirror.velmor.test/c"));
  transport_.serve("https://mirror.velmor.test/c", fake::redirect(307, "//cdn.velmor.test/d"));
  transport_.serve("https://cdn.velmor.test/d", fake::redirect(308, "/e"));
  transport_.serve("https://cdn.velmor.test/e", fake::ok(file_));
  const auto stored = download();
  ASSERT_TRUE(stored) << stored.error();
  EXPECT_EQ(stored->path, directory_ / (bundle::testing::hex_sha256(file_) + ".bin"));
  EXPECT_EQ(file_trace(), (Trace{"0 GET " + kFile, "0 GET https://cdn.velmor.test/a",
                                 "0 GET https://cdn.velmor.test/b?x=1", "0 GET https://mirror.velmor.test/c",
                                 "0 GET https://cdn.velmor.test/d", "0 GET https://cdn.velmor.test/e"}));
}

TEST_F(DownloadRulesTest, RedirectsThatEndTheDownload) {
  struct Case {
    std::string what;
    Reply first;  // the answer to the published address
    std::string error;
  };
  const std::vector<Case> cases{
      {"no location", Reply().head(0ms, 302).end(0ms), "installer download redirect has no location"},
      {"a location that is not visible ASCII", fake::redirect(302, "/Setup\xC3\xA9.exe"),
       "installer download redirect has no location"},
      {"to plain HTTP", fake::redirect(302, "http://cdn.velmor.test/Setup.exe"),
       "download address must be HTTPS without credentials or fragment"},
      {"to an address with credentials", fake::redirect(307, "https://user:secret@cdn.velmor.test/Setup.exe"),
       "download address must be HTTPS without credentials or fragment"},
      {"to an address with a fragment", fake::redirect(301, "/Setup.exe#part"),
       "download address must be HTTPS without credentials or fragment"},
  };
  for (const auto& [what, first, error] : cases) {
    fresh();
    transport_.serve(kFile, first);
    EXPECT_EQ(download().error(), error) << what;
    EXPECT_EQ(file_trace(), Trace{"0 GET " + kFile}) << what;
    EXPECT_TRUE(stored_names().empty()) << what;
  }
}

// The sixth answer in a row that redirects is not followed.
TEST_F(DownloadRulesTest, ASixthRedirectIsNotFollowed) {
  fresh();
  Trace requests;
  std::string at = kFile;
  for (int hop = 1; hop <= 6; ++hop) {
    requests.push_back("0 GET " + at);
    transport_.serve(at, fake::redirect(302, "/hop" + std::to_string(hop)));
    at = "https://cdn.velmor.test/hop" + std::to_string(hop);
  }
  transport_.serve(at, fake::ok(file_));
  EXPECT_EQ(download().error(), "installer download redirected too many times");
  EXPECT_EQ(file_trace(), requests);
}

// Only 200 starts the transfer; anything else ends the download without a
// byte of its body written anywhere.
TEST_F(DownloadRulesTest, AnswersOtherThan200AndRedirects) {
  const std::vector<long> other{201, 204, 206, 299, 400, 404, 500};
  const std::vector<long> redirects{300, 304, 399};  // without a location
  std::vector<std::pair<long, std::string>> cases;
  for (const long status : other) {
    cases.emplace_back(status, "installer download returned HTTP " + std::to_string(status));
  }
  for (const long status : redirects) cases.emplace_back(status, "installer download redirect has no location");
  for (const auto& [status, error] : cases) {
    fresh();
    transport_.serve(kFile, Reply().head(0ms, status).body(0ms, "<p>an error page</p>").end(0ms));
    EXPECT_EQ(download().error(), error) << status;
    EXPECT_FALSE(observer_.received) << status;
    EXPECT_TRUE(stored_names().empty()) << status;
  }
}

// The head deadline counts for each request on its own, from its start.
TEST_F(DownloadRulesTest, EachResponseHeadHasItsOwnDeadline) {
  const auto late = kHead + 1ms;
  struct Case {
    std::string what;
    Reply first, second;  // the published address, and where it redirects
    std::string error;    // empty: stored
    Trace trace;
  };
  const std::vector<Case> cases{
      {"just in time",
       Reply().head(kHead - 1ms, 200, {}, file_.size()).body(kHead - 1ms, file_).end(kHead - 1ms),
       {},
       "",
       {"0 GET " + kFile}},
      {"just too late",
       Reply().head(late, 200, {}, file_.size()).body(late, file_).end(late),
       {},
       "installer download request timed out",
       {"0 GET " + kFile, ms(kHead) + "drop " + kFile}},
      {"two hops, each just in time",
       Reply().head(kHead - 1ms, 302, {{"location", "/next"}}).end(kHead - 1ms),
       Reply().head(kHead - 1ms, 200, {}, file_.size()).body(kHead - 1ms, file_).end(kHead - 1ms),
       "",
       {"0 GET " + kFile, ms(kHead - 1ms) + "GET https://cdn.velmor.test/next"}},
      {"a second hop just too late",
       Reply().head(1ms, 302, {{"location", "/next"}}).end(1ms),
       Reply().head(late, 200, {}, file_.size()).body(late, file_).end(late),
       "installer download request timed out",
       {"0 GET " + kFile, "1 GET https://cdn.velmor.test/next", ms(1ms + kHead) + "drop https://cdn.velmor.test/next"}},
      {"refused before a head",
       Reply().end(10ms, "Connection refused"),
       {},
       "installer download request failed: Connection refused",
       {"0 GET " + kFile}},
      {"closed before a head",
       Reply().end(10ms),
       {},
       "installer download request failed: no response",
       {"0 GET " + kFile}},
  };
  for (const auto& [what, first, second, error, trace] : cases) {
    fresh();
    transport_.serve(kFile, first);
    transport_.serve("https://cdn.velmor.test/next", second);
    const auto stored = download();
    if (error.empty()) {
      EXPECT_TRUE(stored) << what << ": " << stored.error();
    } else {
      EXPECT_EQ(stored.error(), error) << what;
    }
    EXPECT_EQ(file_trace(), trace) << what;
  }
}

// The stall limit is the longest wait for the next chunk, counted from the
// head or the chunk before: a slow trickle is no stall, however long it
// takes as a whole.
TEST_F(DownloadRulesTest, AStallEndsTheDownloadButASlowTrickleDoesNot) {
  const auto under = kStall - 1ms;
  struct Case {
    std::string what;
    milliseconds head_at;
    std::vector<milliseconds> chunks;  // after the head
    milliseconds stalled_at;           // zero: stored
  };
  const std::vector<Case> cases{
      {"a trickle just under the limit", 0ms, {under, 2 * under, 3 * under, 4 * under}, 0ms},
      {"a late head, then a chunk just under the limit", kHead - 1ms, {under, under + 1ms}, 0ms},
      {"a pause just over the limit", 0ms, {1ms, 2ms, kStall + 3ms, kStall + 4ms}, kStall + 2ms},
      {"the first chunk just over the limit", 5000ms, {kStall + 1ms, kStall + 2ms}, 5000ms + kStall},
  };
  for (const auto& [what, head_at, chunks, stalled_at] : cases) {
    fresh();
    transport_.serve(kFile, pieces(file_, chunks, head_at));
    const auto stored = download();
    if (stalled_at == 0ms) {
      EXPECT_TRUE(stored) << what << ": " << stored.error();
      EXPECT_EQ(transport_.elapsed(), head_at + chunks.back()) << what;
    } else {
      EXPECT_EQ(stored.error(), "installer download stalled") << what;
      EXPECT_EQ(file_trace(), (Trace{"0 GET " + kFile, ms(stalled_at) + "drop " + kFile})) << what;
      EXPECT_TRUE(stored_names().empty()) << what;
    }
  }
}

// The file is the policy's, byte for byte, or nothing is kept of it.
TEST_F(DownloadRulesTest, ABodyThatIsNotThePublishedFileLeavesNothingBehind) {
  auto changed = file_;
  changed[changed.size() / 2] ^= 0x01;
  const auto shorter = file_.substr(0, file_.size() - 1);
  struct Case {
    std::string what;
    Reply reply;
    std::string error;
  };
  const std::vector<Case> cases{
      {"a length announced one over", Reply().head(0ms, 200, {}, file_.size() + 1).body(0ms, file_).end(0ms),
       "installer download size differs from the update policy"},
      {"a length announced one under", Reply().head(0ms, 200, {}, shorter.size()).body(0ms, shorter).end(0ms),
       "installer download size differs from the update policy"},
      {"one byte more, not announced", Reply().head(0ms, 200).body(0ms, file_).body(1ms, "x").end(1ms),
       "installer download is larger than the update policy"},
      {"one byte less, not announced", Reply().head(0ms, 200).body(0ms, shorter).end(0ms),
       "installer download ended before the published size"},
      {"cut off by the network", Reply().head(0ms, 200).body(0ms, shorter).end(5ms, "Connection reset by peer"),
       "installer download interrupted: Connection reset by peer"},
      {"one bit changed", fake::ok(changed), "installer download SHA-256 differs from the update policy"},
  };
  for (const auto& [what, reply, error] : cases) {
    fresh();
    transport_.serve(kFile, reply);
    EXPECT_EQ(download().error(), error) << what;
    EXPECT_TRUE(stored_names().empty()) << what;
  }
}

// A cancel is seen before the request, at the next chunk, and within a
// tenth of a second while the server pauses or has not answered yet, not
// only when the stall or the head limit runs out.
TEST_F(DownloadRulesTest, CancellingEndsTheDownload) {
  const auto cancel_at = 1234ms;
  const auto paused = [&](const Observer&) { return transport_.elapsed() >= cancel_at; };
  struct Case {
    std::string what;
    std::function<bool(const Observer&)> cancel;
    bool requested;
    milliseconds by;
    milliseconds head_at;
  };
  const std::vector<Case> cases{
      {"when the release is resolved", [](const Observer& o) { return o.resolved; }, false, 0ms, 0ms},
      {"once bytes have come", [](const Observer& o) { return o.received; }, true, 1ms, 0ms},
      {"while the server pauses", paused, true, cancel_at + 100ms, 0ms},
      {"while the head is awaited", paused, true, cancel_at + 100ms, kHead - 1ms},
  };
  for (const auto& [what, cancel, requested, by, head_at] : cases) {
    fresh();
    transport_.serve(kFile, pieces(file_, {1ms, 2ms, 5000ms, 5001ms}, head_at));
    observer_.cancel = cancel;
    EXPECT_EQ(download().error(), "installer download cancelled") << what;
    EXPECT_LE(transport_.elapsed(), by) << what;
    const auto trace = file_trace();
    EXPECT_EQ(trace.empty(), !requested) << what;
    if (requested) {
      EXPECT_EQ(trace.back(), ms(transport_.elapsed()) + "drop " + kFile) << what;
    }
    EXPECT_TRUE(stored_names().empty()) << what;
  }
}

}  // namespace
}  // namespace velmor::download
