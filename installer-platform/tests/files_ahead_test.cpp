#include "files_ahead.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace velmor::platform {
namespace {

struct MadeFile : bundle::Destination {
  MadeFile(std::string path, std::vector<std::string>& discarded, std::mutex& mutex)
      : path(std::move(path)), discarded(discarded), mutex(mutex) {}
  base::Status write(std::span<const std::uint8_t>) override { return {}; }
  void discard() override {
    const std::lock_guard lock(mutex);
    discarded.push_back(path);
  }
  std::string path;
  std::vector<std::string>& discarded;
  std::mutex& mutex;
};

class FilesAheadTest : public ::testing::Test {
 protected:
  // Makes every file but "fails.dll", once the gate is open.
  FilesAhead::Make make() {
    return [this](const bundle::PayloadFile& file) -> std::unique_ptr<bundle::Destination> {
      std::unique_lock lock(mutex_);
      ++entered_;
      progress_.notify_all();
      gate_.wait(lock, [&] { return open_; });
      made_.push_back(file.path);
      progress_.notify_all();
      if (file.path == "fails.dll") return nullptr;
      return std::make_unique<MadeFile>(file.path, discarded_, mutex_);
    };
  }
  // Until the threads have begun to make `n` files, or made them.
  void wait_entered(std::size_t n) {
    std::unique_lock lock(mutex_);
    ASSERT_TRUE(progress_.wait_for(lock, std::chrono::seconds(10), [&] { return entered_ >= n; })) << n;
  }
  void wait_made(std::size_t n) {
    std::unique_lock lock(mutex_);
    ASSERT_TRUE(progress_.wait_for(lock, std::chrono::seconds(10), [&] { return made_.size() >= n; })) << n;
  }
  std::size_t made_count() {
    const std::lock_guard lock(mutex_);
    return made_.size();
  }
  std::string take(FilesAhead& ahead, const bundle::PayloadFile& file) {
    auto made = ahead.take(file);
    return made ? static_cast<MadeFile&>(*made).path : "left";
  }

  const std::vector<bundle::PayloadFile> files_ = {
      {"a.dll", 1, ""}, {"B/b.dll", 1, ""}, {"fails.dll", 1, ""}, {"c.dll", 1, ""}, {"d.dll", 1, ""}};
  std::mutex mutex_;
  std::condition_variable gate_, progress_;
  bool open_ = true;
  std::size_t entered_ = 0;
  std::vector<std::string> made_, discarded_;
};

// Taken in their order, the files are the ones made for them, whatever the
// case of the path asked with, and never more than `ahead` wait to be taken;
// one whose making failed is left to the caller.
TEST_F(FilesAheadTest, EachFileIsTakenAsMadeOrLeftToTheCaller) {
  {
    FilesAhead ahead(files_, make(), 2, 2);
    wait_made(2);
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_EQ(made_count(), 2u);
    EXPECT_EQ(take(ahead, files_[0]), "a.dll");
    EXPECT_EQ(take(ahead, {"b/B.DLL", 1, ""}), "B/b.dll");
    wait_made(5);
    EXPECT_EQ(take(ahead, files_[2]), "left");
    EXPECT_EQ(take(ahead, files_[3]), "c.dll");
    EXPECT_EQ(take(ahead, files_[4]), "d.dll");
    EXPECT_EQ(take(ahead, files_[4]), "left");  // placed twice: made once
    EXPECT_EQ(take(ahead, {"unknown.dll", 1, ""}), "left");
  }
  EXPECT_EQ(made_.size(), files_.size());
  EXPECT_TRUE(discarded_.empty());
}

// A file asked for before any thread came to it is never made afterwards (the
// caller makes it), one asked for while being made is waited for, and what
// was made but never asked for is discarded.
TEST_F(FilesAheadTest, AFileAskedForFirstIsNeverMadeAndTheUntakenAreDiscarded) {
  open_ = false;
  {
    FilesAhead ahead(files_, make(), 1, 1);
    wait_entered(1);  // the one thread waits at the gate with a.dll
    EXPECT_EQ(take(ahead, files_[3]), "left");
    std::thread opener([this] {
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
      const std::lock_guard lock(mutex_);
      open_ = true;
      gate_.notify_all();
    });
    EXPECT_EQ(take(ahead, files_[0]), "a.dll");
    opener.join();
    wait_made(2);
    EXPECT_EQ(take(ahead, files_[1]), "B/b.dll");
    wait_made(4);  // fails.dll, then d.dll: c.dll is passed over
    EXPECT_EQ(take(ahead, files_[2]), "left");
  }
  EXPECT_EQ(made_, (std::vector<std::string>{"a.dll", "B/b.dll", "fails.dll", "d.dll"}));
  EXPECT_EQ(discarded_, std::vector<std::string>{"d.dll"});
}

}  // namespace
}  // namespace velmor::platform
