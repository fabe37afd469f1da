// Setup.exe: refuses old Windows, takes the installation lock, finds out
// which role this run plays, runs it, and turns the outcome into the exit
// code with its standard-error, log and dialog reports.
#include <windows.h>

#include <shellapi.h>

#include <cstdio>
#include <span>
#include <string>
#include <vector>

#ifdef VELMOR_DEVELOPMENT_COMMANDS
#include "installer-app/development_commands.hpp"
#endif
#include "installer-app/attendance.hpp"
#include "installer-app/failure_report.hpp"
#include "installer-app/in_place_update.hpp"
#include "installer-app/installer_log.hpp"
#include "installer-app/process_hardening.hpp"
#include "installer-app/run_outcome.hpp"
#include "installer-app/setup_role.hpp"
#include "installer-app/update_role.hpp"
#include "installer-app/win/full_installer.hpp"
#include "installer-app/win/online_installer.hpp"
#include "installer-app/win/operation_lock.hpp"
#include "installer-app/win/uninstaller.hpp"
#include "installer-app/windows_version.hpp"
#include "installer-base/os_string.hpp"
#include "installer-base/output_file.hpp"
#include "installer-base/own_image.hpp"
#include "installer-base/unicode.hpp"
#include "installer-bundle/bundle_footer.hpp"
#include "installer-presentation/environments.hpp"
#include "installer-windows-ui/dialogs.hpp"

namespace velmor::app {
namespace {

#ifdef VELMOR_DEVELOPMENT_COMMANDS
constexpr auto kBuild = SetupBuild::Development;
#else
// The command words stay unknown arguments; the commands are not linked in.
constexpr auto kBuild = SetupBuild::Production;
#endif

std::vector<base::OsString> arguments() {
  int count = 0;
  LPWSTR* raw = CommandLineToArgvW(GetCommandLineW(), &count);
  const base::UniqueLocal free_raw(raw);
  std::vector<base::OsString> out;
  for (int i = 1; raw != nullptr && i < count; ++i) out.emplace_back(raw[i]);
  return out;
}

// `exit_code` is set by a role that has reported its end itself (the
// uninstall roles).
InstallStatus run_role(std::span<const base::OsString> args, OperationLock& lock, std::optional<int>& exit_code) {
  // The own file opened at start is the only way this run reads itself.
  auto own = base::own_image();
  if (!own) return platform::refused(own.error());
  auto image = (*own)->duplicate();
  if (!image) return platform::refused(image.error());
  const auto executable = base::current_executable_path();
  if (!base::same_name_ignoring_case(executable.filename().native(), base::utf8_to_os(kUninstallerCopyName))) {
    remove_uninstaller_leftovers();
  }
  auto held = std::make_shared<const base::InputFile>(std::move(*image));
  auto probe = held->duplicate();
  if (!probe) return platform::refused(probe.error());
  // The footer and the signatures only: no payload byte is read before its
  // publisher is known.
  auto found = bundle::read_bundle(*probe);
  if (!found) return platform::refused(found.error());
  switch (select_setup_role(kBuild, found->has_value(), args)) {
    case SetupRole::FullInstaller:
      return run_full_installer(executable, args, std::move(held), **found);
#ifdef VELMOR_DEVELOPMENT_COMMANDS
    case SetupRole::DevelopmentCommand: {
      auto command = parse_development_command(args);
      if (!command) return platform::refused(command.error());
      return run_development_command(*command);
    }
#else
    case SetupRole::DevelopmentCommand:  // never chosen in this build
#endif
    case SetupRole::WithoutPayload:
      break;
  }
  auto configuration = presentation::load_active_configuration();
  if (!configuration) return platform::refused(configuration.error());
  auto choice = choose_without_payload_role(*configuration);
  if (choice.role == WithoutPayloadRole::Uninstaller) {
    exit_code = run_uninstaller(choice, configuration->installer.uninstall_registry_key, args, lock);
    return {};
  }
  if (choice.role == WithoutPayloadRole::UninstallerCopy) {
    exit_code = run_uninstaller_copy(choice, *configuration, args);
    return {};
  }
  if (choice.role == WithoutPayloadRole::InPlaceUpdate) {
    return run_in_place_update(choice.executable, *configuration, args);
  }
  append_log_line(choice.log_line);
  return run_online_installer(executable, *configuration, args);
}

int run(const std::string& redirection_trust) {
  const auto args = arguments();
  const auto attendance = run_attendance(args, desktop_visible());
  refuse_old_windows(attendance);
  append_log_line(redirection_trust);
  const bool silent = silent_requested(args) || quiet_requested(args);
  if (silent) append_log_line("silent install started");
  if (attendance == Attendance::Unattended) append_log_line("unattended run: no box is shown");

  OperationLock lock;
  InstallStatus outcome;
  std::optional<int> reported;
  if (auto locked = lock.acquire(attendance); !locked) {
    outcome = platform::refused(locked.error());
  } else {
    outcome = run_role(args, lock, reported);
  }
  lock.release();
  if (reported) return *reported;

  const auto ending = entry_exit(outcome, silent, base::os_to_utf8_lossy(log_path().native()), attendance);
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
  velmor::app::restrict_dll_search();
  // Logged once the version gate has passed: nothing is logged before it.
  const auto redirection_trust = velmor::app::enforce_redirection_trust();
  // Before anything waits (the lock, a question): the file cannot be swapped
  // under a waiting installer once it is held.
  velmor::base::open_own_image();
  return velmor::app::run(redirection_trust);
}
