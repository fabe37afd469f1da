#include <windows.h>

#include "installer-app/attendance.hpp"

namespace velmor::app {

bool desktop_visible() {
  // Services and SYSTEM's session run on window stations nobody sees; a
  // station that cannot be asked counts as seen, as it did before.
  HWINSTA station = GetProcessWindowStation();
  if (station == nullptr) return true;
  USEROBJECTFLAGS flags{};
  if (!GetUserObjectInformationW(station, UOI_FLAGS, &flags, sizeof(flags), nullptr)) return true;
  return (flags.dwFlags & WSF_VISIBLE) != 0;
}

}  // namespace velmor::app
