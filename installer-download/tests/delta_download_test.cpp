#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "fake_http_transport.hpp"
#include "installer-bundle-test/fixtures.hpp"
#include "installer-download/delta_choice.hpp"
#include "installer-download/installer_download.hpp"
#include "signed_policy.hpp"
#include "velmor-test/temp_directory.hpp"

namespace velmor::download {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

constexpr std::string_view kApi = "https://api.velmor.test";
constexpr std::chrono::milliseconds kSinceEpoch = 1700000000123ms;
const std::string kFull = "https://cdn.velmor.test/Setup.exe";
const std::string kDelta = "https://cdn.velmor.test/from-6.0.0.delta";

std::string installer() {
  const auto bytes = bundle::testing::make_bundle(bundle::testing::make_pe(), bundle::testing::Bytes(5000, 'p'),
                                                  bundle::testing::Bytes(8192, 'c'));
  return {bytes.begin(), bytes.end()};
}

struct Logged : DownloadObserver {
  std::vector<std::string> lines;
  bool is_cancelled() override { return false; }
  void log(std::string_view line) override { lines.emplace_back(line); }
  void release_resolved(const ResolvedRelease&) override {}
  void progress(const ProgressReport&) override {}
  bool said(std::string_view line) const { return std::ranges::find(lines, line) != lines.end(); }
};

// The artifacts a download asked for, in order: its GETs but the policy's.
std::vector<std::string> artifact_requests(const std::vector<std::string>& trace) {
  std::vector<std::string> requested;
  for (const auto& line : trace) {
    const auto get = line.find(" GET ");
    if (get != std::string::npos && line.find("//api.") == std::string::npos) requested.push_back(line.substr(get + 5));
  }
  return requested;
}

// Should the delta not apply, the full package comes without a second
// policy request.
void expect_full_package_alone(const DownloadedInstaller& got, fake::Transport& transport, Logged& observer,
                               const char* what) {
  const auto before = transport.trace().size();
  const auto full_package = got.full_package(observer);
  ASSERT_TRUE(full_package) << what << ": " << full_package.error();
  EXPECT_FALSE(full_package->delta);
  const std::vector<std::string> later(transport.trace().begin() + before, transport.trace().end());
  ASSERT_FALSE(later.empty());
  EXPECT_TRUE(later.front().ends_with(" GET " + kFull)) << later.front();
  EXPECT_EQ(std::ranges::count_if(later, [](const std::string& l) { return l.find("//api.") != std::string::npos; }),
            0);
}

// The update asks for the delta of its registered version alone; when there
// is none, or its transfer fails, it takes the full package in the same
// download and says why in one line.
TEST(DeltaDownload, TheDeltaOfTheRegisteredVersionElseTheFullPackage) {
  const auto full = installer();
  const std::string delta_bytes = "VLMDELTA these bytes are only carried, not read";
  const auto full_digest = bundle::testing::hex_sha256(full);
  const SignedRelease release{"velmor-client", "prod", "win32", "x64", "6.1.0", full.size(), full_digest};
  const DeltaOffer offer{"6.0.0", download_address(kDelta).value(), delta_bytes.size(),
                         bundle::testing::hex_sha256(delta_bytes)};
  const auto policy = testing::signed_policy("6.1.0", kFull, full.size(), full_digest, testing::test_signing_key(),
                                             "2099-01-01T00:00:00Z", testing::signed_deltas(release, {offer}));
  const auto registered = [](std::string v) -> RegisteredVersion { return std::optional<std::string>(std::move(v)); };
  const struct {
    const char* what;
    bool update_mode;
    RegisteredVersion registered;
    std::string served_delta;  // empty: a 404
    std::vector<std::string> requested;
    std::string line;  // logged; empty: no full-package line at all
  } cases[] = {
      {"the delta", true, registered("6.0.0"), delta_bytes, {kDelta}, ""},
      {"a damaged delta",
       true,
       registered("6.0.0"),
       delta_bytes + "!",
       {kDelta, kFull},
       full_package_line("delta download failed: installer download size differs from the update policy")},
      {"a delta with other bytes",
       true,
       registered("6.0.0"),
       "X" + delta_bytes.substr(1),
       {kDelta, kFull},
       full_package_line("delta download failed: installer download SHA-256 differs from the update policy")},
      {"a delta that is not there",
       true,
       registered("6.0.0"),
       "",
       {kDelta, kFull},
       full_package_line("delta download failed: installer download returned HTTP 404")},
      {"no delta from the installed version",
       true,
       registered("5.9"),
       delta_bytes,
       {kFull},
       full_package_line("no delta is offered from the installed version 5.9")},
      {"an online install", false, std::optional<std::string>(), delta_bytes, {kFull}, ""},
  };
  for (const auto& c : cases) {
    test_support::TempDirectory dir("delta-download");
    const PolicyRequestContext context{"6.0.0", c.update_mode, "ua", c.registered};
    fake::Transport transport;
    transport.serve(policy_address(kApi, context, kSinceEpoch).value().url, fake::ok(policy));
    transport.serve(kFull, fake::ok(full));
    if (c.served_delta.empty()) {
      transport.serve(kDelta, fake::Reply().head(0ms, 404).end(0ms));
    } else {
      transport.serve(kDelta, fake::ok(c.served_delta));
    }
    Logged observer;
    const DownloadRequest request{dir.path() / "dl", context, std::string(kApi), "pro", testing::test_publisher_keys()};
    DownloadSetup setup;
    setup.trust_anchors = "roots";
    setup.clock = transport.clock();
    setup.wall_clock = [] { return std::chrono::system_clock::time_point(kSinceEpoch); };
    const auto got = download_installer(transport, request, observer, setup);
    ASSERT_TRUE(got) << c.what << ": " << got.error();

    EXPECT_EQ(artifact_requests(transport.trace()), c.requested) << c.what;
    const bool took_delta = c.requested.back() == kDelta;
    EXPECT_EQ(got->delta.has_value(), took_delta) << c.what;
    EXPECT_EQ(got->path.filename().string(), took_delta ? offer.sha256 + ".delta" : full_digest + ".bin") << c.what;
    EXPECT_EQ(static_cast<bool>(got->full_package), took_delta) << c.what;
    if (took_delta) expect_full_package_alone(*got, transport, observer, c.what);
    if (!c.line.empty()) {
      EXPECT_TRUE(observer.said(c.line)) << c.what;
    }
    const auto full_lines = std::ranges::count_if(
        observer.lines, [](const std::string& l) { return l.starts_with("delta update not used"); });
    EXPECT_EQ(full_lines, c.line.empty() ? 0 : 1) << c.what;
  }
}

}  // namespace
}  // namespace velmor::download
