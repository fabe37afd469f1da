#include "files_ahead.hpp"

#include <system_error>

#include "installer-bundle/safe_path.hpp"

namespace velmor::platform {

FilesAhead::FilesAhead(std::vector<bundle::PayloadFile> files, Make make, std::size_t threads, std::size_t ahead)
    : make_(std::move(make)), ahead_(ahead) {
  slots_.reserve(files.size());
  for (auto& file : files) {
    by_key_.emplace(bundle::path_key(file.path), slots_.size());
    slots_.push_back({std::move(file), State::Waiting, nullptr});
  }
  try {
    for (std::size_t t = 0; t < threads && t < slots_.size(); ++t) threads_.emplace_back([this] { run(); });
  } catch (const std::system_error&) {
    // Fewer threads, or none: extraction makes what is left itself.
  }
}

FilesAhead::~FilesAhead() {
  {
    const std::lock_guard lock(mutex_);
    stop_ = true;
  }
  room_.notify_all();
  for (auto& t : threads_) t.join();
  for (auto& slot : slots_) {
    if (slot.made) slot.made->discard();
  }
}

void FilesAhead::run() {
  std::unique_lock lock(mutex_);
  for (;;) {
    room_.wait(lock, [&] { return stop_ || next_ == slots_.size() || waiting_made_ < ahead_; });
    if (stop_) return;
    while (next_ < slots_.size() && slots_[next_].state != State::Waiting) ++next_;
    if (next_ == slots_.size()) return;
    auto& slot = slots_[next_++];
    slot.state = State::Making;
    ++waiting_made_;  // counted from now, so that no more than `ahead_` are in hand
    lock.unlock();
    auto made = make_(slot.file);
    lock.lock();
    slot.made = std::move(made);
    if (slot.made) {
      slot.state = State::Made;
    } else {
      slot.state = State::Taken;  // left to extraction
      --waiting_made_;
      room_.notify_one();
    }
    made_.notify_all();
  }
}

std::unique_ptr<bundle::Destination> FilesAhead::take(const bundle::PayloadFile& file) {
  const auto found = by_key_.find(bundle::path_key(file.path));
  if (found == by_key_.end()) return nullptr;
  auto& slot = slots_[found->second];
  std::unique_lock lock(mutex_);
  made_.wait(lock, [&] { return slot.state != State::Making; });
  if (slot.state != State::Made) {
    slot.state = State::Taken;
    return nullptr;
  }
  slot.state = State::Taken;
  --waiting_made_;
  auto made = std::move(slot.made);
  lock.unlock();
  // One place freed, one maker woken: each wake is a round trip under Wine.
  room_.notify_one();
  return made;
}

}  // namespace velmor::platform
