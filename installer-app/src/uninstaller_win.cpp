#include <windows.h>

#include <cstdio>
#include <thread>

#include "installer-app/attendance.hpp"
#include "installer-app/failure_report.hpp"
#include "installer-app/installer_log.hpp"
#include "installer-app/uninstall_outcome.hpp"
#include "installer-app/win/uninstaller.hpp"
#include "installer-base/own_image.hpp"
#include "installer-base/system_error.hpp"
#include "installer-base/win/unique_handle.hpp"
#include "installer-platform/install_directory.hpp"
#include "installer-platform/registration.hpp"
#include "installer-platform/uninstall.hpp"
#include "installer-windows-ui/dialogs.hpp"

namespace velmor::app {

namespace {

namespace fs = std::filesystem;

int report(const base::Status& outcome, const UninstallOptions& options) {
  const auto ending = uninstall_exit(outcome, options, base::os_to_utf8_lossy(log_path().native()));
  if (ending.standard_error) {
    std::fputs(ending.standard_error->c_str(), stderr);
    std::fflush(stderr);
  }
  for (const auto& line : ending.log_lines) append_log_line(line);
  if (ending.report) (void)ui::show_warning_notice(*ending.report, kUninstallFailureCaption);
  return ending.code;
}

// The options, unattended (no box) also for --silent where no desktop is
// seen.
UninstallOptions options_of(std::span<const base::OsString> arguments) {
  auto options = parse_uninstall_options(arguments);
  if (run_attendance(arguments, desktop_visible()) == Attendance::Unattended) options.quiet = true;
  return options;
}

// One argument quoted as CommandLineToArgvW reads it back.
std::wstring command_argument(std::wstring_view argument) {
  std::wstring out = L"\"";
  std::size_t slashes = 0;
  for (const wchar_t c : argument) {
    if (c == L'\\') {
      ++slashes;
      continue;
    }
    out.append(c == L'"' ? slashes * 2 + 1 : slashes, L'\\');
    slashes = 0;
    out.push_back(c);
  }
  out.append(slashes * 2, L'\\');
  return out + L"\"";
}

// The own image's bytes, read through the handle held since the start, into
// a new file of that name in the private directory.
base::Status write_copy(const base::PrivateDirectory& directory) {
  if (auto removed = directory.remove(kUninstallerCopyName); !removed) return base::fail(removed.error());
  auto own = base::own_image();
  if (!own) return base::fail(own.error());
  auto source = (*own)->duplicate();
  if (!source) return base::fail(source.error());
  if (auto s = source->seek(0); !s) return s;
  auto copy = directory.create_new(kUninstallerCopyName);
  if (!copy) return base::fail(copy.error().text);
  std::vector<std::uint8_t> buffer(1 << 20);
  for (;;) {
    auto n = source->read(buffer);
    if (!n) return base::fail(n.error());
    if (*n == 0) break;
    if (auto s = copy->write({buffer.data(), *n}); !s) return s;
  }
  return copy->flush_and_close();
}

// Starts the copy with only `image` inherited; the process handle.
base::Result<base::UniqueHandle> start_copy(const fs::path& copy, std::span<const base::OsString> arguments,
                                            HANDLE image) {
  std::wstring command = command_argument(copy.native());
  for (const auto& argument :
       uninstall_copy_arguments(arguments, GetCurrentProcessId(), reinterpret_cast<std::uintptr_t>(image))) {
    command += L" " + command_argument(base::utf8_to_os(argument));
  }
  SIZE_T size = 0;
  InitializeProcThreadAttributeList(nullptr, 1, 0, &size);
  std::vector<std::uint8_t> storage(size);
  auto* attributes = reinterpret_cast<LPPROC_THREAD_ATTRIBUTE_LIST>(storage.data());
  if (!InitializeProcThreadAttributeList(attributes, 1, 0, &size)) return base::fail(base::last_system_error_text());
  HANDLE inherited[] = {image};
  const bool listed = UpdateProcThreadAttribute(attributes, 0, PROC_THREAD_ATTRIBUTE_HANDLE_LIST, inherited,
                                                sizeof(inherited), nullptr, nullptr);
  STARTUPINFOEXW startup{};
  startup.StartupInfo.cb = sizeof(startup);
  startup.lpAttributeList = attributes;
  PROCESS_INFORMATION info{};
  const bool started =
      listed && CreateProcessW(copy.c_str(), command.data(), nullptr, nullptr, TRUE, EXTENDED_STARTUPINFO_PRESENT,
                               nullptr, nullptr, &startup.StartupInfo, &info);
  const auto error = base::last_system_error_text();
  DeleteProcThreadAttributeList(attributes);
  if (!started) return base::fail(error);
  CloseHandle(info.hThread);
  return base::UniqueHandle(info.hProcess);
}

// The copy's file, once its process has let go of it.
void remove_copy(const base::PrivateDirectory& directory) {
  for (int attempt = 0; attempt < 20; ++attempt) {
    if (directory.remove(kUninstallerCopyName)) return;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  append_log_line("uninstaller copy left for the next start: " +
                  base::shown_path(directory.path() / base::utf8_to_os(kUninstallerCopyName)));
}

// The copy's exit code as the outcome, once checked: a copy that was ended
// from outside reports nothing itself, and an exit code 0 is believed only
// when the installation is no longer registered.
int confirmed_exit(DWORD code, std::string_view key, const UninstallOptions& options) {
  if (code == 1 || code == 2) return static_cast<int>(code);
  if (code == 0) {
    auto registered = platform::read_registered_version(key);
    if (registered && !*registered) return 0;
  }
  return report(base::fail("the uninstaller copy ended with exit code " + std::to_string(code) +
                           " before the uninstall finished"),
                options);
}

}  // namespace

int run_uninstaller(const WithoutPayloadChoice& choice, std::string_view key, std::span<const base::OsString> arguments,
                    OperationLock& lock) {
  const auto options = options_of(arguments);
  for (const auto& note : options.notes) append_log_line(note);
  append_log_line("uninstaller started: " + base::shown_path(choice.executable));
  auto directory = held_installer_directory();
  if (!directory) return report(base::fail(directory.error()), options);
  if (auto s = write_copy(**directory); !s) return report(base::fail("uninstaller copy: " + s.error()), options);
  auto own = base::own_image();
  if (!own) return report(base::fail(own.error()), options);
  HANDLE image = nullptr;
  if (!DuplicateHandle(GetCurrentProcess(), reinterpret_cast<HANDLE>((*own)->native_handle()), GetCurrentProcess(),
                       &image, 0, TRUE, DUPLICATE_SAME_ACCESS)) {
    return report(base::fail(base::last_system_error_text()), options);
  }
  const base::UniqueHandle held_image(image);
  // The copy takes the lock itself; this process only waits.
  lock.release();
  const auto copy = (*directory)->path() / base::utf8_to_os(kUninstallerCopyName);
  auto process = start_copy(copy, arguments, image);
  if (!process) return report(base::fail("uninstaller copy could not be started: " + process.error()), options);
  WaitForSingleObject(process->get(), INFINITE);
  DWORD code = 2;
  if (!GetExitCodeProcess(process->get(), &code)) code = 2;
  process->reset();
  append_log_line("uninstaller copy ended with exit code " + std::to_string(code));
  remove_copy(**directory);
  return confirmed_exit(code, key, options);
}

int run_uninstaller_copy(const WithoutPayloadChoice& choice,
                         const presentation::ApplicationConfiguration& configuration,
                         std::span<const base::OsString> arguments) {
  const auto options = options_of(arguments);
  for (const auto& note : options.notes) append_log_line(note);
  const auto directory = base::os_to_utf8_lossy(choice.installation.native());
  auto display_name = platform::read_registered_display_name(configuration.installer.uninstall_registry_key);
  if (!display_name) return report(base::fail(display_name.error()), options);
  const auto* profile = configuration.profile(configuration.branding.default_profile);
  const auto name = display_name->value_or(profile != nullptr ? profile->display_name : "");
  auto game_directory = platform::game_download_directory(directory, configuration);
  auto job = std::make_shared<UninstallJob>();
  job->request = {directory, game_directory.value_or(""), options.delete_game_files};
  job->installer = configuration.installer;
  if (auto set_aside = held_installer_directory()) job->set_aside = std::move(*set_aside);
  auto& settings = job->settings;
  settings.display_name = name;
  settings.waiting_pid = options.waiting_pid;
  if (options.waiting_image) settings.waiting_image = static_cast<std::intptr_t>(*options.waiting_image);
  settings.set_aside = job->set_aside.get();
  settings.set_aside_name = kSetAsideImageName;
  settings.log = [](std::string_view line) { append_log_line(line); };
  if (options.silent) return report(platform::uninstall_installation(job->request, job->installer, settings), options);
  const auto ended = run_uninstall_window(std::move(job), base::os_to_utf8_lossy(log_path().native()));
  auto shown_once = options;
  shown_once.quiet = options.quiet || ended.reported;
  return report(ended.outcome, shown_once);
}

void remove_uninstaller_leftovers() {
  auto directory = held_installer_directory();
  if (!directory) return;
  for (const auto name : {kUninstallerCopyName, kSetAsideImageName}) {
    auto removed = (*directory)->remove(name);
    if (removed && *removed) {
      append_log_line("left by an earlier uninstall and removed: " +
                      base::shown_path((*directory)->path() / base::utf8_to_os(name)));
    }
  }
}

}  // namespace velmor::app
