#pragma once
// One installation or uninstallation at a time on the machine: a named
// mutex, with the retry question while another holds it.

#include "installer-base/result.hpp"

#ifdef _WIN32
#include "installer-base/win/unique_handle.hpp"

namespace velmor::app {

class OperationLock {
 public:
  OperationLock() = default;
  OperationLock(const OperationLock&) = delete;
  OperationLock& operator=(const OperationLock&) = delete;
  ~OperationLock() { release(); }

  // Waits 3 seconds at a time, asking between waits whether to retry.
  base::Status acquire();
  void release();

 private:
  base::UniqueHandle mutex_;
};

}  // namespace velmor::app
#endif
