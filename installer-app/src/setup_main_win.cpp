// Setup.exe. The entry and its roles live in the libraries; until role
// dispatch exists this build only says so and exits with the failure code.
#include <windows.h>

#include "installer-app/installer_log.hpp"

int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR, int) {
  velmor::app::append_log_line("installer roles are not available in this build");
  return 2;
}
