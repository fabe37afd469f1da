/*
 * Hands each submitted file to worker threads that run the record callback, then flush and close
 * it. One mutex guards the queue, busy count, log lines and first failure, while callbacks and
 * closing run outside it. A failed close stops no later job; failure() covers everything submitted
 * only after wait_idle() returns.
 */
#include "file_finisher.hpp"

#include "installer-base/os_string.hpp"

namespace velmor::platform {

// Zero becomes one for both counts: without capacity submit would wait forever, and without a
// thread nothing would drain the queue.
FileFinisher::FileFinisher(Record record, std::size_t threads, std::size_t capacity)
    : record_(std::move(record)), capacity_(capacity == 0 ? 1 : capacity) {
  threads_.reserve(threads);
  for (std::size_t i = 0; i < (threads == 0 ? 1 : threads); ++i) threads_.emplace_back([this] { work(); });
}

FileFinisher::~FileFinisher() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  work_.notify_all();
  for (auto& t : threads_) t.join();
}

void FileFinisher::submit(std::optional<base::OutputFile> file, std::filesystem::path path, bundle::PayloadFile payload,
                          RecordVia via) {
  std::unique_lock lock(mutex_);
  // Running jobs count too: at capacity 4, three queued and one running block the caller.
  room_.wait(lock, [&] { return queue_.size() + busy_ < capacity_; });
  queue_.push_back(Job{std::move(file), std::move(path), std::move(payload), via});
  lock.unlock();
  // One job, one thread woken: waking them all costs a round trip each under Wine.
  work_.notify_one();
}

std::optional<std::string> FileFinisher::failure() {
  std::lock_guard lock(mutex_);
  return failure_;
}

std::vector<std::string> FileFinisher::take_lines() {
  std::lock_guard lock(mutex_);
  return std::exchange(lines_, {});
}

void FileFinisher::wait_idle() {
  std::unique_lock lock(mutex_);
  room_.wait(lock, [&] { return queue_.empty() && busy_ == 0; });
}

void FileFinisher::work() {
  const Log keep = [this](std::string_view line) {
    std::lock_guard lock(mutex_);
    lines_.emplace_back(line);
  };
  std::unique_lock lock(mutex_);
  for (;;) {
    // Stopping still finishes what is queued: every written file is closed.
    work_.wait(lock, [&] { return !queue_.empty() || stopping_; });
    if (queue_.empty()) return;
    Job job = std::move(queue_.front());
    queue_.pop_front();
    ++busy_;
    // The keep callback locks this same mutex, so holding it across record_ would deadlock.
    lock.unlock();
    if (record_) {
      RecordSubject subject;
      subject.written = job.file && job.via == RecordVia::WrittenFile ? &*job.file : nullptr;
      record_(job.payload, subject, keep);
    }
    if (job.file) {
      if (auto s = job.file->flush_and_close(); !s) {
        std::lock_guard failed(mutex_);
        if (!failure_) failure_ = "write " + base::os_to_utf8_lossy(job.path.native()) + ": " + s.error();
      }
    }
    job.file.reset();
    lock.lock();
    --busy_;
    // Submitters and wait_idle share room_ with different conditions, so waking just one could
    // pick the wrong waiter.
    room_.notify_all();
  }
}

}  // namespace velmor::platform
