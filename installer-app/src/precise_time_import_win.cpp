// GetSystemTimePreciseAsFileTime (Windows 8 and later) as a load-time import
// would keep Windows 7 from starting the program at all, so the version gate
// could never refuse it. The import slot that callers (ours, the log's, and
// the C++ runtime's) jump through is defined here instead of being taken
// from kernel32's import library: it looks the function up on first use and
// falls back to the coarser clock where there is none.
#include <windows.h>

#include <atomic>

namespace {

using PreciseTime = VOID(WINAPI*)(LPFILETIME);

VOID WINAPI first_precise_time(LPFILETIME now);

}  // namespace

extern "C" {
// The name the compiler calls a dllimport function through.
PreciseTime __imp_GetSystemTimePreciseAsFileTime = first_precise_time;
}

namespace {

VOID WINAPI first_precise_time(LPFILETIME now) {
  PreciseTime found = nullptr;
  if (const HMODULE kernel = GetModuleHandleW(L"kernel32.dll")) {
    found = reinterpret_cast<PreciseTime>(
        reinterpret_cast<void*>(GetProcAddress(kernel, "GetSystemTimePreciseAsFileTime")));
  }
  if (found == nullptr) found = GetSystemTimeAsFileTime;
  // Threads racing here store the same pointer.
  std::atomic_ref(__imp_GetSystemTimePreciseAsFileTime).store(found, std::memory_order_relaxed);
  found(now);
}

}  // namespace
