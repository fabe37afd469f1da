#pragma once
// A fresh directory of the test's own under the system's temporary folder,
// removed with everything in it when the test ends. Its name is new for every
// instance, so that the native, sanitizer and Windows runs of one test never
// share a directory.

#include <atomic>
#include <chrono>
#include <filesystem>
#include <random>
#include <string>
#include <string_view>
#include <system_error>
#include <thread>

#include <gtest/gtest.h>

namespace velmor::test_support {

class TempDirectory {
 public:
  // "velmor-<label>-<test name>-<random>"; the label names the fixture.
  explicit TempDirectory(std::string_view label) {
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    const std::string test = info != nullptr ? info->name() : "setup";
    std::random_device random;
    for (;;) {
      path_ = std::filesystem::absolute(
          std::filesystem::temp_directory_path() /
          ("velmor-" + std::string(label) + "-" + test + "-" + std::to_string(random() % 1000000)));
      // False when the name is taken: another run got there first.
      if (std::filesystem::create_directory(path_)) break;
    }
  }
  TempDirectory(const TempDirectory&) = delete;
  TempDirectory& operator=(const TempDirectory&) = delete;

  // Read-only entries are made writable first, and a removal that fails is
  // retried for two seconds: on Windows a process that just ended may still
  // hold a file for a moment.
  ~TempDirectory() {
    std::error_code ec;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(path_, ec)) {
      std::error_code ignored;
      if (!entry.is_symlink(ignored)) {
        std::filesystem::permissions(entry.path(), std::filesystem::perms::owner_write,
                                     std::filesystem::perm_options::add, ignored);
      }
    }
    std::filesystem::permissions(path_, std::filesystem::perms::owner_all, std::filesystem::perm_options::add, ec);
    for (int attempt = 0; attempt < 20; ++attempt) {
      ec.clear();
      std::filesystem::remove_all(path_, ec);
      if (!ec) return;
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
  }

  const std::filesystem::path& path() const { return path_; }
  std::filesystem::path operator/(const std::filesystem::path& name) const { return path_ / name; }

 private:
  std::filesystem::path path_;
};

}  // namespace velmor::test_support
