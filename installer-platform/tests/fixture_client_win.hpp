/*
 * Runs the client executable that lies beside the test binary and ties it to the scope of a test.
 * A test hands a Started to start(), which fills in the process handle and id; the destructor then
 * ends the process.
 */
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

// Fills a reference instead of returning a value, since ASSERT_TRUE needs a void function.
inline void start(Started& s, const std::filesystem::path& exe, const std::wstring& arguments = L"") {
  // CreateProcessW may write to its command line, so this string is not const.
  std::wstring command = L"\"" + exe.wstring() + L"\" " + arguments;
  STARTUPINFOW startup{};
  startup.cb = sizeof(startup);
  PROCESS_INFORMATION info{};
  ASSERT_TRUE(
      CreateProcessW(exe.c_str(), command.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &info))
      << GetLastError();
  const base::UniqueHandle thread(info.hThread);
  s.process.reset(info.hProcess);
  s.pid = info.dwProcessId;
  Sleep(300);  // let it reach its wait
}

}  // namespace velmor::platform::testing
