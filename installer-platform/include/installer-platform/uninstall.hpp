#pragma once
// The removal of an installation: exactly what its receipt lists, its state
// files and owned runtime directories, reached relative to the held
// installation directory and never through a link; the user's own files stay
// and are named in the log. Order: the client's processes stopped, the
// listed files, the game directories when asked, the shortcuts and
// registry entries, the uninstaller's own file, the receipt, the Uninstall
// key, then the directories left empty. A killed run leaves the receipt and
// the registration, so the next run finishes the job.

#include <string>
#include <vector>

#include "installer-base/held_directory.hpp"
#include "installer-base/result.hpp"
#include "installer-platform/uninstall_effects.hpp"
#include "installer-presentation/configuration.hpp"

namespace velmor::platform {

struct UninstallRequest {
  // The registered installation directory, as the Uninstall key records it.
  std::string install_directory;
  // The registration's game download directory.
  std::string game_directory;
  bool delete_game_files = false;
};

// Removes the installation held by `root`. A file that cannot be removed is
// tried again with growing pauses for up to 10 seconds; the uninstall then
// goes on with the rest and fails at the end with
//   "uninstall could not remove <n> item(s): <path>: <error>; ..."
// (the receipt and the Uninstall key then stay). Other errors: "stopping
// running client processes: ...", "install receipt ...: <error>".
// `kept_game_directories`, when given and the game files are not to go
// now: receives the game directories to offer afterwards (the list's and
// the registered one), read before the list goes.
base::Status run_uninstall(const UninstallRequest& request, const base::HeldDirectory& root,
                           const presentation::InstallerConfiguration& installer, UninstallEffects& effects,
                           std::vector<std::string>* kept_game_directories = nullptr);

// The game directories alone, after an uninstall that kept them: each one
// still only when it is no protected place, is reached without a link and
// carries the installation's marker. Errors: "uninstall could not remove
// <n> item(s): ...".
base::Status remove_game_directories(const std::vector<std::string>& candidates, const UninstallRequest& request,
                                     const presentation::InstallerConfiguration& installer, UninstallEffects& effects);

}  // namespace velmor::platform

#ifdef _WIN32
#include <cstdint>
#include <functional>
#include <optional>

#include "installer-base/private_directory.hpp"

namespace velmor::platform {

struct WindowsUninstallSettings {
  // The display name the shortcuts were named after.
  std::string display_name;
  // The uninstaller process that started this copy and waits for it: left
  // running, and its image (a handle with delete access it let this process
  // inherit) set aside into `set_aside` as `set_aside_name` once all else
  // is gone, since a running image cannot be deleted.
  std::optional<std::uint32_t> waiting_pid;
  std::optional<std::intptr_t> waiting_image;
  const base::PrivateDirectory* set_aside = nullptr;
  std::string set_aside_name;
  std::function<void(std::string_view line)> log;
  std::function<void(unsigned percent)> progress;
};

// run_uninstall over the registered installation directory with the
// Windows effects, then the installation directory itself when it is
// empty. Errors: run_uninstall's, or the system's text for a directory that
// cannot be opened.
base::Status uninstall_installation(const UninstallRequest& request,
                                    const presentation::InstallerConfiguration& installer,
                                    const WindowsUninstallSettings& settings,
                                    std::vector<std::string>* kept_game_directories = nullptr);

// remove_game_directories with the Windows effects.
base::Status remove_game_files(const std::vector<std::string>& candidates, const UninstallRequest& request,
                               const presentation::InstallerConfiguration& installer,
                               const WindowsUninstallSettings& settings);

}  // namespace velmor::platform
#endif
