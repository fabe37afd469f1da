#pragma once
// The test servers of the private network the test runs in (see
// tests/fixtures/net): their scenario files, their request log and the
// test root's certificate.

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "installer-download/download_observer.hpp"

namespace velmor::download::testing {

class TestNetwork {
 public:
  TestNetwork() {
    const char* dir = std::getenv("VELMOR_TEST_NET_DIR");
    if (dir == nullptr) throw std::runtime_error("run inside tests/fixtures/net/in_test_network.sh");
    dir_ = dir;
  }
  const std::filesystem::path& dir() const { return dir_; }
  std::string read(const std::string& name) const {
    std::ifstream in(dir_ / name, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
  }
  void write(const std::string& name, const std::string& text) const {
    std::ofstream(dir_ / name, std::ios::binary | std::ios::trunc) << text;
  }
  std::string root_pem() const { return read("root.pem"); }
  std::string pinned_pem() const { return read("doh-self.pem"); }
  // The request lines logged since the last call.
  std::vector<std::string> take_requests() {
    std::vector<std::string> lines;
    std::istringstream in(read("requests.log"));
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    std::filesystem::remove(dir_ / "requests.log");
    return lines;
  }

 private:
  std::filesystem::path dir_;
};

// Records what a download tells its observer.
class RecordingObserver : public DownloadObserver {
 public:
  bool cancelled = false;
  std::vector<std::string> lines;
  std::vector<ResolvedRelease> releases;
  std::vector<ProgressReport> reports;

  bool is_cancelled() override { return cancelled; }
  void log(std::string_view line) override { lines.emplace_back(line); }
  void release_resolved(const ResolvedRelease& release) override { releases.push_back(release); }
  void progress(const ProgressReport& report) override { reports.push_back(report); }
};

}  // namespace velmor::download::testing
