#pragma once
// Files known to be missing are created a few ahead of the extraction, on
// threads of their own, so that the file system's round trips for the next
// files overlap the writing of the current one. Extraction takes each made
// file when its entry comes; a file it reaches first is left to it, and one
// made but never taken is removed again.

#include <cstddef>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <unordered_map>
#include <vector>

#include "installer-base/slim_lock.hpp"
#include "installer-bundle/extraction_target.hpp"
#include "installer-bundle/manifest.hpp"

namespace velmor::platform {

class FilesAhead {
 public:
  // Makes one file, new and open for writing; null leaves it to the caller.
  // Runs on the threads, several at once.
  using Make = std::function<std::unique_ptr<bundle::Destination>(const bundle::PayloadFile& file)>;

  // `files` in the order extraction is expected to want them; at most
  // `ahead` are made and not yet taken at any time.
  FilesAhead(std::vector<bundle::PayloadFile> files, Make make, std::size_t threads, std::size_t ahead);
  // Stops the threads and removes (discards) every made file not taken.
  ~FilesAhead();
  FilesAhead(const FilesAhead&) = delete;
  FilesAhead& operator=(const FilesAhead&) = delete;

  // The file made for `file`, waiting while it is being made; null when it
  // was not made, and then it never will be: the caller makes it.
  std::unique_ptr<bundle::Destination> take(const bundle::PayloadFile& file);

 private:
  enum class State { Waiting, Making, Made, Taken };
  struct Slot {
    bundle::PayloadFile file;
    State state = State::Waiting;
    std::unique_ptr<bundle::Destination> made;
  };
  void run();

  std::vector<Slot> slots_;
  std::unordered_map<std::string, std::size_t> by_key_;
  Make make_;
  std::size_t ahead_;
  base::SlimMutex mutex_;
  base::SlimCondition room_;      // fewer made and untaken than the limit
  base::SlimCondition made_;      // a file made, or given up
  std::size_t next_ = 0;          // the first slot no thread has looked at
  std::size_t waiting_made_ = 0;  // made and not taken
  bool stop_ = false;
  std::vector<std::thread> threads_;
};

}  // namespace velmor::platform
