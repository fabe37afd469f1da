/*
 * Opens programs and web addresses through the desktop shell, and gives up when the shell cannot
 * be reached. Both entry points meet in open_through, where reach() must succeed before open() is
 * called.
 */
#include "installer-windows-ui/desktop_shell.hpp"

#include "installer-base/os_string.hpp"
#include "installer-windows-ui/dialogs.hpp"

namespace velmor::ui {

namespace {

base::Status open_through(DesktopShell& shell, const ShellTarget& target) {
  // No start of our own in its place: it would carry the administrator's
  // token.
  if (auto reached = shell.reach(); !reached) {
    return base::fail("no desktop shell answers (" + reached.error() +
                      "); nothing is started with the installer's rights");
  }
  return shell.open(target);
}

}  // namespace

base::Status start_program(DesktopShell& shell, const std::filesystem::path& program) {
  // The program's own folder becomes its working directory.
  return open_through(shell, {program, program.parent_path()});
}

base::Status open_https_address(DesktopShell& shell, std::string_view address) {
  if (!is_openable_https_address(address)) return base::fail("only validated HTTPS URLs may be opened");
  // An address has no working directory.
  return open_through(shell, {base::utf8_to_os(address), {}});
}

}  // namespace velmor::ui
