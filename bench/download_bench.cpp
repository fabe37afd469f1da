// The download operation against the local test servers: its wall time and
// throughput, its peak memory and how many progress reports it made. Run by
// bench/download_bench.sh inside the test network, next to curl's own time
// for the same file from the same server.
//   download_bench WORK-DIR
#include <sys/resource.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "installer-download/installer_download.hpp"
#include "installer-download/release_signature.hpp"

namespace {

using namespace velmor::download;

// Counts the progress calls and drops every other notification, so the observer adds next to no
// work to the timed download. It never asks for cancellation.
class CountingObserver : public DownloadObserver {
 public:
  std::size_t reports = 0;
  bool is_cancelled() override { return false; }
  void log(std::string_view) override {}
  void release_resolved(const ResolvedRelease&) override {}
  void progress(const ProgressReport&) override { ++reports; }
};

}  // namespace

int main(int argc, char** argv) {
  // Checked before the path below is built from the same variable: making a path from a null
  // pointer is undefined behaviour.
  if (argc != 2 || std::getenv("VELMOR_TEST_NET_DIR") == nullptr) {
    std::fprintf(stderr, "usage: download_bench WORK-DIR (inside tests/fixtures/net/in_test_network.sh)\n");
    return 2;
  }
  const std::filesystem::path net = std::getenv("VELMOR_TEST_NET_DIR");
  std::ifstream root_file(net / "root.pem");
  DownloadSetup setup;
  setup.trust_anchors.assign(std::istreambuf_iterator<char>(root_file), {});
  std::ifstream keys_file(net / "publisher-keys.pem");
  const std::string keys_pem(std::istreambuf_iterator<char>(keys_file), {});
  auto keys = read_publisher_keys(keys_pem);
  if (!keys) {
    std::fprintf(stderr, "the test network's publisher keys: %s\n", keys.error().c_str());
    return 2;
  }
  DownloadRequest request{std::filesystem::path(argv[1]) / "velmor-installer",
                          {"0.0.0", false, "VelmorInstaller/6.0.2 (bench)"},
                          "https://api.velmor.test",
                          "pro",
                          std::move(*keys)};
  CountingObserver observer;
  // The roots and keys are read and parsed before the clock starts, so the time covers
  // download_installer alone.
  const auto start = std::chrono::steady_clock::now();
  auto stored = download_installer(request, observer, setup);
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  // Status 1 means the download itself failed; 2 is kept for bad usage or unreadable keys.
  if (!stored) {
    std::fprintf(stderr, "download failed: %s\n", stored.error().c_str());
    return 1;
  }
  // Linux gives ru_maxrss in KiB, as the highest value since the process began, so reading it
  // after the download still catches a peak in the middle of it.
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  const double mib = static_cast<double>(stored->release.size) / 1048576.0;
  std::printf("download: %.0f MiB in %.2f s, %.0f MiB/s, peak memory %ld KiB, %zu progress reports\n", mib, seconds,
              mib / seconds, usage.ru_maxrss, observer.reports);
  // The seconds once more, alone on the last line, so that a caller can take the number without
  // parsing the sentence above.
  std::printf("%.3f\n", seconds);
  return 0;
}
