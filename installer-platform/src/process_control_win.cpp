#include <windows.h>

#include <restartmanager.h>
#include <tlhelp32.h>

#include <algorithm>
#include <vector>

#include "installer-base/final_path.hpp"
#include "installer-base/os_string.hpp"
#include "installer-base/system_error.hpp"
#include "installer-base/utf.hpp"
#include "installer-base/win/unique_handle.hpp"
#include "installer-platform/process_control.hpp"
#include "win/restart_manager_session.hpp"

namespace velmor::platform {

namespace fs = std::filesystem;

namespace {

// The handle refers to the process object itself, so it goes on answering "has it exited" after
// the process is gone. The creation time lets later steps that work by pid confirm they reach the
// same process.
struct ClientProcess {
  std::string name;
  std::uint32_t pid = 0;
  std::uint32_t parent_pid = 0;
  FILETIME created{};
  base::UniqueHandle handle;
};

std::string win32_error(const char* operation, DWORD code) {
  return std::string(operation) + " failed with Win32 error " + std::to_string(code);
}

// The buffer is far larger than MAX_PATH so that long paths fit. `size` goes in as the capacity
// and comes back as the length without the terminator, which is why the final resize leaves
// exactly the path.
std::optional<std::wstring> image_path(HANDLE process) {
  std::wstring buffer(32768, L'\0');
  DWORD size = static_cast<DWORD>(buffer.size());
  if (!QueryFullProcessImageNameW(process, 0, buffer.data(), &size)) return std::nullopt;
  buffer.resize(size);
  return buffer;
}

// A zero timeout turns the wait into a poll: a process handle is signalled once the process has
// exited, so only WAIT_TIMEOUT means it is still alive. The handle needs the SYNCHRONIZE right.
bool still_running(HANDLE process) { return WaitForSingleObject(process, 0) == WAIT_TIMEOUT; }

std::optional<FILETIME> creation_time(HANDLE process) {
  FILETIME created{}, exited{}, kernel{}, user{};
  if (!GetProcessTimes(process, &created, &exited, &kernel, &user)) return std::nullopt;
  return created;
}

// SYNCHRONIZE serves still_running, and the limited query right serves image_path and
// creation_time. Stronger rights go through `extra`, so a process that refuses termination can
// still be identified and watched.
base::UniqueHandle open_process(std::uint32_t pid, DWORD extra = 0) {
  return base::UniqueHandle(OpenProcess(SYNCHRONIZE | PROCESS_QUERY_LIMITED_INFORMATION | extra, FALSE, pid));
}

std::string process_name(const std::wstring& image) {
  return base::from_wide_lossy(fs::path(image).filename().wstring());
}

// Every process but this one (and `spared`) whose image lies inside
// `directory`, parents first.
base::Result<std::vector<ClientProcess>> snapshot_clients(const std::string& directory,
                                                          std::optional<std::uint32_t> spared) {
  base::UniqueFile snapshot(CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0));
  if (!snapshot) return base::fail(base::last_system_error_text());
  PROCESSENTRY32W entry{};
  entry.dwSize = sizeof(entry);
  std::vector<ClientProcess> found;
  const DWORD self = GetCurrentProcessId();
  for (BOOL more = Process32FirstW(snapshot.get(), &entry); more; more = Process32NextW(snapshot.get(), &entry)) {
    if (entry.th32ProcessID == self || entry.th32ProcessID == 0 || entry.th32ProcessID == spared) continue;
    auto handle = open_process(entry.th32ProcessID);
    if (!handle) continue;
    const auto image = image_path(handle.get());
    if (!image || !lies_inside(normalize_for_comparison(base::from_wide_lossy(*image)), directory)) continue;
    const auto created = creation_time(handle.get());
    if (!created) {
      if (still_running(handle.get())) return base::fail(base::last_system_error_text());
      continue;
    }
    found.push_back(
        {process_name(*image), entry.th32ProcessID, entry.th32ParentProcessID, *created, std::move(handle)});
  }
  std::vector<ProcessEntry> tree;
  for (const auto& p : found) tree.push_back({p.pid, p.parent_pid});
  std::vector<ClientProcess> ordered;
  for (auto i : order_by_ancestry(tree)) ordered.push_back(std::move(found[i]));
  return ordered;
}

// Asks `processes` to close through a Restart Manager session; a warning
// when a step fails.
std::optional<std::string> graceful_shutdown(const std::vector<ClientProcess>& processes) {
  const auto session = RestartManagerSession::start();
  if (!session) return win32_error("Restart Manager session start", session.error());
  std::vector<RM_UNIQUE_PROCESS> unique;
  // The creation time accompanies the pid so that Restart Manager can tell this process from
  // another that later received the same number.
  for (const auto& p : processes) unique.push_back({p.pid, p.created});
  if (const DWORD rc =
          RmRegisterResources(session->get(), 0, nullptr, static_cast<UINT>(unique.size()), unique.data(), 0, nullptr);
      rc != ERROR_SUCCESS) {
    return win32_error("Restart Manager process registration", rc);
  }
  // Flags of 0 leave out the forced mode, so an application that does not close is reported as a
  // warning here and ended later through terminate.
  if (const DWORD rc = RmShutdown(session->get(), 0, nullptr); rc != ERROR_SUCCESS) {
    return win32_error("Restart Manager graceful shutdown", rc);
  }
  return std::nullopt;
}

// taskkill.exe /pid N /f from the system directory, without a console window.
base::Status taskkill(std::uint32_t pid) {
  wchar_t system[MAX_PATH] = {};
  const UINT n = GetSystemDirectoryW(system, MAX_PATH);
  // When the buffer is too small the call returns the size it needs, so a result of MAX_PATH or
  // more means that `system` holds no usable path.
  if (n == 0 || n >= MAX_PATH) return base::fail("Windows system directory could not be resolved");
  const std::wstring exe = std::wstring(system) + L"\\taskkill.exe";
  // CreateProcessW may write into its command line, hence a mutable string. For pid 4120 the
  // arguments after the quoted executable read /pid 4120 /f.
  std::wstring command = L"\"" + exe + L"\" /pid " + std::to_wstring(pid) + L" /f";
  STARTUPINFOW startup{};
  startup.cb = sizeof(startup);
  PROCESS_INFORMATION info{};
  if (!CreateProcessW(exe.c_str(), command.data(), nullptr, nullptr, FALSE, CREATE_NO_WINDOW, nullptr, nullptr,
                      &startup, &info)) {
    return base::fail(base::last_system_error_text());
  }
  base::UniqueHandle process(info.hProcess);
  base::UniqueHandle thread(info.hThread);
  WaitForSingleObject(process.get(), INFINITE);
  DWORD code = 0;
  GetExitCodeProcess(process.get(), &code);
  if (code != 0) return base::fail("taskkill exited with code " + std::to_string(code));
  return {};
}

// The widening cast must come before the shift, since shifting a 32-bit value by 32 is undefined.
// A high part of 1 and a low part of 5 give 4294967301.
std::uint64_t ticks(const FILETIME& t) {
  return (static_cast<std::uint64_t>(t.dwHighDateTime) << 32) | t.dwLowDateTime;
}

// The processes of one directory (normalised for comparison), watched
// through handles held from the snapshot on.
class WindowsStopEffects final : public ProcessStopEffects {
 public:
  WindowsStopEffects(std::string directory, std::optional<std::uint32_t> spared)
      : directory_(std::move(directory)), spared_(spared) {}

  // False means there is nothing to wait for: the process cannot be opened, its image cannot be
  // read, or it runs from elsewhere. The handle is stored only on success, so handoff_running is
  // meaningful only after a true result.
  bool watch_handoff(std::uint32_t pid) override {
    auto handle = open_process(pid);
    const auto image = handle ? image_path(handle.get()) : std::nullopt;
    if (!image || !lies_inside(normalize_for_comparison(base::from_wide_lossy(*image)), directory_)) return false;
    handoff_ = std::move(handle);
    return true;
  }

  bool handoff_running() override { return still_running(handoff_.get()); }

  base::Result<std::vector<ProcessRef>> find_clients() override {
    // Passes begin after the handoff wait; no handle of an earlier pass or
    // of the handoff stays open across the new snapshot.
    handoff_.reset();
    clients_.clear();
    auto found = snapshot_clients(directory_, spared_);
    if (!found) return base::fail(found.error());
    clients_ = std::move(*found);
    std::vector<ProcessRef> refs;
    for (const auto& p : clients_) refs.push_back({p.name, p.pid});
    return refs;
  }

  bool client_running(std::size_t index) override { return still_running(clients_.at(index).handle.get()); }

  std::optional<std::string> request_close() override { return graceful_shutdown(clients_); }

  std::optional<std::string> terminate(std::size_t index) override {
    const auto& p = clients_.at(index);
    return force_stop_process(reinterpret_cast<std::intptr_t>(p.handle.get()), p.pid, ticks(p.created));
  }

 private:
  std::string directory_;
  std::optional<std::uint32_t> spared_;
  base::UniqueHandle handoff_;
  std::vector<ClientProcess> clients_;
};

}  // namespace

std::optional<std::string> force_stop_process(std::intptr_t process, std::uint32_t pid, std::uint64_t created) {
  // Whether it still runs is asked of the handle held since it was found: a
  // pid that no longer opens says nothing about that.
  const auto watch = reinterpret_cast<HANDLE>(process);
  if (!still_running(watch)) return std::nullopt;
  const auto same = [&](HANDLE h) {
    const auto t = creation_time(h);
    return t && ticks(*t) == created;
  };
  auto strong = open_process(pid, PROCESS_TERMINATE);
  if (!strong) {
    if (still_running(watch)) return "cannot be opened for forced shutdown";
    return std::nullopt;
  }
  if (!same(strong.get())) return std::nullopt;  // the pid now names another process
  if (TerminateProcess(strong.get(), kTerminatedExitCode)) return std::nullopt;
  const auto first = base::last_system_error_text();
  if (!still_running(watch)) return std::nullopt;
  auto again = open_process(pid);
  if (!again)
    return "TerminateProcess failed: " + first + "; taskkill fallback failed: process identity could not be reopened";
  if (!same(again.get())) return std::nullopt;
  auto killed = taskkill(pid);
  if (killed || !still_running(watch)) return std::nullopt;
  return "TerminateProcess failed: " + first + "; taskkill fallback failed: " + killed.error();
}

base::Result<std::vector<std::string>> stop_client_processes(const fs::path& install_directory,
                                                             std::optional<std::uint32_t> handoff_pid,
                                                             const StopStatusSink& sink, const StopTiming& timing,
                                                             std::optional<std::uint32_t> spared_pid) {
  if (GetFileAttributesW(install_directory.c_str()) == INVALID_FILE_ATTRIBUTES) return std::vector<std::string>();
  // The file system's own spelling: a directory given in another letter case
  // or with short names still matches the image paths of its processes.
  const auto canonical = base::final_path(install_directory);
  if (!canonical) return base::fail(canonical.error());
  WindowsStopEffects effects(normalize_for_comparison(base::from_wide_lossy(canonical->wstring())), spared_pid);
  return run_process_stop(effects, handoff_pid, sink, timing);
}

// This is a best-effort query: a failure at any step yields an empty list, so an empty result does
// not prove that the file is free.
std::vector<ProcessRef> query_file_holders(const fs::path& file) {
  const auto session = RestartManagerSession::start();
  if (!session) return {};
  std::vector<ProcessRef> holders;
  const std::wstring path = file.wstring();
  LPCWSTR files[] = {path.c_str()};
  if (RmRegisterResources(session->get(), 1, files, 0, nullptr, 0, nullptr) == ERROR_SUCCESS) {
    // Room for 16; when more hold the file, ask again with room for all and
    // keep the first 16.
    std::vector<RM_PROCESS_INFO> info(16);
    UINT needed = 0, count = static_cast<UINT>(info.size());
    DWORD reasons = 0;
    DWORD rc = RmGetList(session->get(), &needed, &count, info.data(), &reasons);
    // With 20 holders the first call reports 20 as needed, the list grows to 20, and the second
    // call fills it; the loop below then returns 16. If the second call fails too, no holders are
    // returned.
    if (rc == ERROR_MORE_DATA && needed > 0) {
      info.resize(needed);
      count = needed;
      rc = RmGetList(session->get(), &needed, &count, info.data(), &reasons);
    }
    if (rc == ERROR_SUCCESS) {
      for (UINT i = 0; i < std::min<UINT>(count, 16); ++i) {
        holders.push_back({base::from_wide_lossy(info[i].strAppName), info[i].Process.dwProcessId});
      }
    }
  }
  return holders;
}

}  // namespace velmor::platform
