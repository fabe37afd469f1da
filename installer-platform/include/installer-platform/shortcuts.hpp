#pragma once
// The desktop and Start-menu shortcuts of an installation, for all users.

#include <string>
#include <string_view>

#include "installer-base/result.hpp"
#include "installer-platform/registration.hpp"

namespace velmor::platform {

struct ShortcutSpec {
  std::string link;
  std::string target;
  std::string working_directory;
  std::string icon;
  std::string description;
};

struct ShortcutLayout {
  ShortcutSpec desktop;
  ShortcutSpec start_menu;
  ShortcutSpec uninstall;
};

// The three links for a display name N: "<desktop>\N.lnk",
// "<programs>\N\N.lnk" and "<programs>\N\卸载N.lnk".
ShortcutLayout shortcut_layout(const RegistrationValues& values, std::string_view install_directory,
                               std::string_view desktop_folder, std::string_view programs_folder);

#ifdef _WIN32
// Replaces whatever file is at the link path.
base::Status create_shortcut(const ShortcutSpec& shortcut);
// A missing link is success; a read-only one is removed too.
base::Status remove_shortcut(std::string_view link);
// The "shortcuts" registration step: every link is attempted; failures are
// "<link>: <error>" joined by "; ".
base::Status shortcuts_step(const RegistrationValues& values, std::string_view install_directory);
#endif

}  // namespace velmor::platform
