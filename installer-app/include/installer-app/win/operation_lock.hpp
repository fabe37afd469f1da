#pragma once
// The installation operation mutex, held for the whole run.

#include "installer-app/operation_lock.hpp"
#include "installer-base/win/unique_handle.hpp"

namespace velmor::app {

class OperationLock {
 public:
  OperationLock() = default;
  OperationLock(const OperationLock&) = delete;
  OperationLock& operator=(const OperationLock&) = delete;
  ~OperationLock() { release(); }

  // Waits 3 seconds at a time, asking between waits whether to retry
  // (unattended: giving up after 30 seconds).
  base::Status acquire(Attendance attendance);
  void release();

 private:
  base::UniqueHandle mutex_;
};

}  // namespace velmor::app
