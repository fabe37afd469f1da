#pragma once
// The placement tests' fixture: an installation directory held as a
// placement holds it, hooks that record logs, pauses and records, and a
// placement of files from a payload directory made of them.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <deque>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "installer-base/held_directory.hpp"
#include "installer-base/os_string.hpp"
#include "installer-base/sha256.hpp"
#include "installer-platform/placement.hpp"
#include "lambda_recorder.hpp"
#include "velmor-test/files.hpp"
#include "velmor-test/temp_directory.hpp"

namespace velmor::platform::testing {

namespace fs = std::filesystem;
using test_support::read_all;
using test_support::write_text;
using namespace std::chrono_literals;

inline bundle::PayloadFile payload_file(const std::string& path, const std::string& content) {
  return {path, content.size(), base::to_hex(base::sha256(content))};
}

class PlacementTest : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::create_directories(root_ / "install");
    hooks_ = default_placement_hooks();
    hooks_.log = [this](std::string_view line) { log_.emplace_back(line); };
    hooks_.sleep = [this](std::chrono::milliseconds d) {
      pauses_.push_back(d);
      if (on_sleep_) on_sleep_();
    };
    recorder_->each = [this](const bundle::PayloadFile& f, const RecordSubject&,
                             const std::function<void(std::string_view)>&) {
      std::lock_guard lock(recorded_mutex_);
      recorded_.push_back(f.path);
    };
    hooks_.recorder = recorder_;
    hooks_.waits = &reporter_;
    hooks_.check_cancel = [this] {
      return cancelled_.load() ? base::fail(std::string(kInstallCancelledText)) : base::Status{};
    };
  }

  // `directory` held for the rest of the test: what a placement works below.
  // One per directory, as an installation holds its one root.
  const base::HeldDirectory& held(const fs::path& directory) {
    for (const auto& h : held_) {
      if (h.path() == directory) return h;
    }
    return held_.emplace_back(base::HeldDirectory::open(directory).value());
  }

  // Places `files` from a payload directory made of them.
  std::string place(const std::vector<std::pair<std::string, std::string>>& files) {
    PlacementTarget target(held(root_ / "install"), hooks_);
    for (const auto& [path, content] : files) {
      write_text(root_ / "payload" / base::utf8_to_os(path), content);
      auto s = target.copy_from_directory(root_ / "payload", payload_file(path, content));
      if (!s) return s.error();
    }
    return "ok";
  }

  test_support::TempDirectory temp_{"placement"};
  const fs::path& root_ = temp_.path();
  PlacementHooks hooks_;
  std::deque<base::HeldDirectory> held_;
  std::vector<std::string> log_;
  std::vector<std::string> waits_log_;
  std::vector<std::string> shown_;
  WaitStatusReporter reporter_{
      [this](std::string_view l) { waits_log_.emplace_back(l); },
      [this](const std::optional<WaitStatus>& s) { shown_.push_back(s ? wait_status_text(*s) : ""); }};
  std::vector<std::chrono::milliseconds> pauses_;
  std::function<void()> on_sleep_;
  std::mutex recorded_mutex_;  // records run on several threads at once
  std::vector<std::string> recorded_;
  std::atomic<bool> cancelled_{false};
  std::shared_ptr<LambdaRecorder> recorder_ = std::make_shared<LambdaRecorder>();
};

}  // namespace velmor::platform::testing
