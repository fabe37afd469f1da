#pragma once
// The tail of every placed file, off the extraction's path: flushing and
// closing the written file, then recording it (its access rule). A few
// threads do it while the payload goes on being decoded; a bounded number of
// files wait for them, so memory and open handles stay bounded.

#include <cstddef>
#include <deque>
#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "installer-base/output_file.hpp"
#include "installer-base/result.hpp"
#include "installer-base/slim_lock.hpp"
#include "installer-bundle/manifest.hpp"
#include "installer-platform/placement.hpp"

namespace velmor::platform {

class FileFinisher {
 public:
  using Log = std::function<void(std::string_view line)>;
  // Runs on the finishing threads, several at once; what it logs is kept for
  // the submitting thread.
  using Record = std::function<void(const bundle::PayloadFile& file, const RecordSubject& subject, const Log& log)>;

  enum class RecordVia : std::uint8_t {
    Path,        // opened again by the record
    WrittenFile  // through the file submitted, open with the record's rights
  };

  FileFinisher(Record record, std::size_t threads, std::size_t capacity);
  // Finishes what was submitted (the files are closed) before returning.
  ~FileFinisher();
  FileFinisher(const FileFinisher&) = delete;
  FileFinisher& operator=(const FileFinisher&) = delete;

  // `payload` is recorded as `via` says, then `file` (when written) is
  // flushed and closed (the flush covers what the record changed). Waits
  // while `capacity` files are pending.
  void submit(std::optional<base::OutputFile> file, std::filesystem::path path, bundle::PayloadFile payload,
              RecordVia via = RecordVia::Path);

  // The first flush failure so far ("write <path>: <text>").
  std::optional<std::string> failure();

  // Lines logged by records since the last call, in the order logged.
  std::vector<std::string> take_lines();

  // Waits until everything submitted is finished.
  void wait_idle();

 private:
  struct Job {
    std::optional<base::OutputFile> file;
    std::filesystem::path path;
    bundle::PayloadFile payload;
    RecordVia via = RecordVia::Path;
  };
  void work();

  Record record_;
  std::size_t capacity_;
  base::SlimMutex mutex_;
  base::SlimCondition work_;  // a job queued, or stopping
  base::SlimCondition room_;  // a job done
  std::deque<Job> queue_;
  std::size_t busy_ = 0;
  bool stopping_ = false;
  std::optional<std::string> failure_;
  std::vector<std::string> lines_;
  std::vector<std::thread> threads_;
};

}  // namespace velmor::platform
