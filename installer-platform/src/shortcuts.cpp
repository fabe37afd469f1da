/*
 * Works out the three links of an installation without touching the disk. For the display name
 * "App" they are App.lnk on the desktop, and App.lnk and 卸载App.lnk in a programs subfolder called
 * App.
 */
#include "installer-platform/shortcuts.hpp"

#include "installer-platform/windows_path.hpp"

namespace velmor::platform {

ShortcutLayout shortcut_layout(const RegistrationValues& v, std::string_view install_directory,
                               std::string_view desktop_folder, std::string_view programs_folder) {
  const auto& name = v.display_name;
  const std::string directory(install_directory);
  const auto client = join_windows_path(directory, v.application_executable);
  const auto icon = join_windows_path(directory, v.shortcut_icon);
  const auto folder = join_windows_path(programs_folder, name);
  ShortcutLayout layout;
  // The braces fill the spec by position: link, target, working directory, icon, description.
  // Swapping two of them would still compile.
  layout.desktop = {join_windows_path(desktop_folder, name + ".lnk"), client, directory, icon, name};
  layout.start_menu = {join_windows_path(folder, name + ".lnk"), client, directory, icon, name};
  layout.uninstall = {join_windows_path(folder, "卸载" + name + ".lnk"),
                      join_windows_path(directory, v.uninstaller_executable), directory,
                      join_windows_path(directory, "Unsetup.ico"), "卸载" + name};
  return layout;
}

}  // namespace velmor::platform
