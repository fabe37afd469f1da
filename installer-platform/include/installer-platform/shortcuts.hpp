#pragma once
// The desktop and Start-menu shortcuts of an installation, for all users.

#include <string>
#include <string_view>
#include <thread>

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

// Readies, on a thread of its own, what the first shortcut would otherwise
// wait for (COM and the shell link class), while an installation writes its
// files; COM stays initialised in the process until destruction. Nothing
// depends on it succeeding.
class ShortcutWarmUp {
 public:
  ShortcutWarmUp();
  ~ShortcutWarmUp();
  ShortcutWarmUp(const ShortcutWarmUp&) = delete;
  ShortcutWarmUp& operator=(const ShortcutWarmUp&) = delete;
  // Returns once the warm-up is over.
  void wait();

 private:
  std::thread thread_;
  void* cookie_ = nullptr;
};
#endif

}  // namespace velmor::platform
