#pragma once
// The digests of the files already installed, read ahead on a thread of
// their own in the manifest's order while the payload is decoded, so that a
// repair or an upgrade hashes the installation and decodes the payload at
// the same time. Each installed file is read once, by whoever gets to it
// first.

#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <unordered_map>
#include <vector>

#include "installer-bundle/manifest.hpp"

namespace velmor::platform {

class InstalledDigests {
 public:
  InstalledDigests(std::filesystem::path install_directory, const std::vector<bundle::PayloadFile>& files);
  ~InstalledDigests();
  InstalledDigests(const InstalledDigests&) = delete;
  InstalledDigests& operator=(const InstalledDigests&) = delete;

  // Lower-case hexadecimal SHA-256 of the regular file installed at `file`'s
  // path when its size is the manifest's, otherwise nothing. Computed here
  // when the reader has not come to it yet; waits when it is being read.
  std::optional<std::string> digest(const bundle::PayloadFile& file, std::span<std::uint8_t> buffer);

 private:
  enum class State : std::uint8_t { Waiting, Reading, Done, Taken };
  struct Entry {
    std::string path;  // path and size never change once made
    std::uint64_t size = 0;
    State state = State::Waiting;
    std::optional<std::string> digest;
  };
  std::optional<std::string> compute(const Entry& entry, std::span<std::uint8_t> buffer) const;
  void read_ahead();

  std::filesystem::path install_directory_;
  std::vector<Entry> entries_;
  std::unordered_map<std::string, std::size_t> by_key_;
  std::mutex mutex_;
  std::condition_variable done_;
  bool stopping_ = false;
  std::thread reader_;
};

}  // namespace velmor::platform
