// Setup.exe: refuses old Windows, takes the installation lock, finds out
// which role this run plays, runs it, and turns the outcome into the exit
// code with its standard-error, log and dialog reports.
#include <windows.h>

#include <shellapi.h>

#include <cstdio>
#include <span>
#include <vector>

#include "installer-app/application_launch.hpp"
#include "installer-app/development_commands.hpp"
#include "installer-app/failure_report.hpp"
#include "installer-app/install_location.hpp"
#include "installer-app/installer_log.hpp"
#include "installer-app/options.hpp"
#include "installer-app/run_outcome.hpp"
#include "installer-app/silent_install.hpp"
#include "installer-app/windows_version.hpp"
#include "installer-base/os_string.hpp"
#include "installer-base/output_file.hpp"
#include "installer-base/own_image.hpp"
#include "installer-base/system_error.hpp"
#include "installer-base/win/unique_handle.hpp"
#include "installer-bundle/payload.hpp"
#include "installer-platform/placement.hpp"
#include "installer-presentation/branding.hpp"
#include "installer-presentation/environments.hpp"
#include "installer-windows-ui/dialogs.hpp"

namespace velmor::app {
namespace {

namespace fs = std::filesystem;

constexpr std::wstring_view kLockName = L"Local\\velmor-installation-operation-v1";
constexpr std::string_view kCaption = "维尔莫安装程序";
constexpr std::string_view kFailureCaption = "维尔莫安装失败详情";

std::vector<base::OsString> arguments() {
  int count = 0;
  LPWSTR* raw = CommandLineToArgvW(GetCommandLineW(), &count);
  std::vector<base::OsString> out;
  for (int i = 1; raw != nullptr && i < count; ++i) out.emplace_back(raw[i]);
  if (raw != nullptr) LocalFree(raw);
  return out;
}

// Exits with 3 after the question when Windows is older than 10.
void version_gate() {
  const auto version = installed_windows_version();
  if (!version || version->major >= 10) return;
  auto configuration = presentation::load_active_configuration();
  const std::string website = configuration ? configuration->installer.website : "https://www.velmor.com/";
  auto answer = ui::ask_warning_question(version_refusal_text(*version, website_host(website)));
  if (answer && *answer == ui::Answer::Yes) (void)ui::open_https_address(website);
  ExitProcess(3);
}

class OperationLock {
 public:
  ~OperationLock() {
    if (mutex_) ReleaseMutex(mutex_.get());
  }
  base::Status acquire() {
    for (;;) {
      base::UniqueHandle mutex(CreateMutexW(nullptr, FALSE, kLockName.data()));
      if (!mutex) return base::fail(base::last_system_error_text());
      const DWORD waited = WaitForSingleObject(mutex.get(), 3000);
      if (waited == WAIT_OBJECT_0 || waited == WAIT_ABANDONED) {
        mutex_ = std::move(mutex);
        return {};
      }
      if (waited != WAIT_TIMEOUT) {
        return base::fail("installation operation mutex wait failed: WAIT_EVENT(" + std::to_string(waited) + ")");
      }
      mutex.reset();
      auto retry = ui::ask_retry("另一个安装或卸载程序正在运行。请等它结束后点“重试”，或点“取消”退出。", kCaption);
      if (!retry) return base::fail(retry.error());
      if (!*retry) return base::fail("另一个安装或卸载程序仍在运行，安装已取消");
    }
  }
  void release() {
    if (mutex_) ReleaseMutex(mutex_.get());
    mutex_.reset();
  }

 private:
  base::UniqueHandle mutex_;
};

base::Status not_in_this_build(std::string_view role) {
  return base::fail(std::string(role) + " is not available in this build");
}

// Failures before the installation started name no phase.
InstallOutcome before_install(base::Status status) { return {std::move(status), std::nullopt}; }

InstallOutcome full_installer(const fs::path& executable, std::span<const base::OsString> args,
                              const bundle::PayloadDescriptor& payload) {
  auto configuration = presentation::load_active_configuration();
  if (!configuration) return before_install(base::fail(configuration.error()));
  auto options = parse_options_with_executable(args, executable);
  if (!options) return before_install(base::fail(options.error().text()));
  for (const auto& note : options->notes) append_log_line("ignored installer argument: " + note);
  auto directory = choose_install_location(*configuration, *options, system_location_sources());
  if (!directory) return before_install(base::fail(directory.error()));
  const auto& manifest = payload.manifest.manifest;
  if (auto s = bundle::check_manifest_identity(manifest, configuration->manifest_identity()); !s) {
    return before_install(s);
  }
  if (auto total = bundle::validate_manifest(manifest); !total) {
    return before_install(base::fail(total.error().text()));
  }
  const auto channel = presentation::resolve_channel(options->channel, *directory);
  auto profile = presentation::select_profile(*configuration, channel);
  if (!profile) return before_install(base::fail(profile.error().text()));
  const auto title = profile->profile->display_name + "安装程序";
  if (!options->silent) return before_install(not_in_this_build("the interactive setup"));

  platform::InstallRequest request;
  request.source = {platform::PayloadSource::Kind::Bundle, executable, payload.file};
  request.manifest = manifest;
  request.install_directory = *directory;
  request.configuration = *configuration;
  request.choices = install_choices(*options);
  const auto program = *directory / base::utf8_to_os(configuration->installer.application_executable);
  SilentInstallSettings settings{title, profile->profile->installer.skin, manifest.version};
  if (auto outcome = run_silent_install(std::move(request), settings); !outcome.status) return outcome;
  if (options->launch == TriState::Yes) {
    if (auto launched = launch_application(program); launched) {
      append_log_line("installed application launched");
    } else {
      append_log_line("install warning: application launch failed: " + launched.error());
    }
  }
  return before_install({});
}

InstallOutcome run_role(std::span<const base::OsString> args) {
  // The own file opened at start is the only way this run reads itself.
  auto own = base::own_image();
  if (!own) return before_install(base::fail(own.error()));
  auto image = (*own)->duplicate();
  if (!image) return before_install(base::fail(image.error()));
  const auto executable = base::current_executable_path();
  auto payload = bundle::inspect_bundle_payload(std::make_shared<const base::InputFile>(std::move(*image)), executable);
  if (!payload) return before_install(base::fail(payload.error()));
  if (*payload) return full_installer(executable, args, **payload);
  if (!args.empty() && is_development_word(base::os_to_utf8(args.front()).value_or(""))) {
    auto command = parse_development_command(args);
    if (!command) return before_install(base::fail(command.error()));
    return before_install(run_development_command(*command));
  }
  return before_install(not_in_this_build("an installer without payload (online installer or in-place update)"));
}

int run() {
  version_gate();
  const auto args = arguments();
  bool silent = false;
  for (const auto& a : args) silent |= a == L"--silent";
  if (silent) append_log_line("silent install started");

  OperationLock lock;
  InstallOutcome outcome = before_install(lock.acquire());
  if (outcome.status) outcome = run_role(args);
  lock.release();

  const auto ending = entry_exit(outcome, silent, base::os_to_utf8_lossy(log_path().native()));
  if (ending.standard_error) {
    std::fputs(ending.standard_error->c_str(), stderr);
    std::fflush(stderr);
  }
  for (const auto& line : ending.log_lines) append_log_line(line);
  if (ending.report) (void)ui::show_warning_notice(*ending.report, kFailureCaption);
  return ending.code;
}

}  // namespace
}  // namespace velmor::app

int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR, int) {
  // A DLL planted beside a downloaded installer must never be loaded.
  SetDefaultDllDirectories(LOAD_LIBRARY_SEARCH_SYSTEM32);
  // Before anything waits (the lock, a question): the file cannot be swapped
  // under a waiting installer once it is held.
  velmor::base::open_own_image();
  return velmor::app::run();
}
