#pragma once
// The fixture client beside the test binaries, started as a real process.

#include <windows.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "installer-base/win/unique_handle.hpp"

namespace velmor::platform::testing {

inline std::filesystem::path fixture_client() {
  wchar_t self[MAX_PATH];
  GetModuleFileNameW(nullptr, self, MAX_PATH);
  return std::filesystem::path(self).parent_path() / L"velmor-client-fixture.exe";
}

struct Started {
  base::UniqueHandle process;
  DWORD pid = 0;
  Started() = default;
  Started(const Started&) = delete;
  Started& operator=(const Started&) = delete;
  // Waits up to 5 s after terminating, because termination is asynchronous and the executable
  // stays in use until the process is gone.
  ~Started() {
    if (process) {
      TerminateProcess(process.get(), 0);
      WaitForSingleObject(process.get(), 5000);
    }
  }
  DWORD exit_code() const {
    WaitForSingleObject(process.get(), 10000);
    DWORD code = 0;
    GetExitCodeProcess(process.get(), &code);
    return code;
  }
  bool running() const { return WaitForSingleObject(process.get(), 0) == WAIT_TIMEOUT; }
};

// A name for a named event that no other test run uses.
inline std::wstring unique_event_name(const wchar_t* purpose) {
  static unsigned counter = 0;
  return std::wstring(L"velmor-fixture-") + purpose + L"-" + std::to_wstring(GetCurrentProcessId()) + L"-" +
         std::to_wstring(++counter);
}

// A manual-reset event by that name, not set.
inline base::UniqueHandle named_event(const std::wstring& name) {
  return base::UniqueHandle(CreateEventW(nullptr, TRUE, FALSE, name.c_str()));
}

// Returns once the fixture has reached its wait (holds its file, has its
// copy running), or has ended before it.
inline void start(Started& s, const std::filesystem::path& exe, const std::wstring& arguments = L"") {
  const auto ready_name = unique_event_name(L"ready");
  const auto ready = named_event(ready_name);
  ASSERT_TRUE(ready) << GetLastError();
  std::wstring command = L"\"" + exe.wstring() + L"\" " + arguments;
  STARTUPINFOW startup{};
  startup.cb = sizeof(startup);
  PROCESS_INFORMATION info{};
  SetEnvironmentVariableW(L"VELMOR_CLIENT_READY", ready_name.c_str());
  const BOOL created =
      CreateProcessW(exe.c_str(), command.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &info);
  const DWORD error = GetLastError();
  SetEnvironmentVariableW(L"VELMOR_CLIENT_READY", nullptr);
  ASSERT_TRUE(created) << error;
  const base::UniqueHandle thread(info.hThread);
  s.process.reset(info.hProcess);
  s.pid = info.dwProcessId;
  // A bound against a hang only: the fixture signals as soon as it waits.
  const HANDLE either[] = {ready.get(), s.process.get()};
  ASSERT_NE(WaitForMultipleObjects(2, either, FALSE, 120000), WAIT_TIMEOUT) << "the fixture never reached its wait";
}

}  // namespace velmor::platform::testing
