#pragma once
// The uninstaller's command line: its own few switches, and the two the
// uninstaller passes to the copy it continues from. Anything else is a note
// for the log, never a reason to stop.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "installer-base/os_string.hpp"

namespace velmor::app {

inline constexpr std::string_view kWaitingPidOption = "--uninstall-waiting-pid=";
inline constexpr std::string_view kWaitingImageOption = "--uninstall-image-handle=";

struct UninstallOptions {
  bool silent = false;             // --silent: no window
  bool quiet = false;              // --quiet: no window and no box, ever
  bool delete_game_files = false;  // --delete-game-files
  // Given to the copy by the uninstaller that waits for it: its pid, and
  // the handle of its image this process inherited.
  std::optional<std::uint32_t> waiting_pid;
  std::optional<std::uintptr_t> waiting_image;
  std::vector<std::string> notes;  // "ignored uninstaller argument: <argument>"
};

UninstallOptions parse_uninstall_options(std::span<const base::OsString> arguments);

// The arguments the copy is started with: the waiting process's two, then
// the user's own (the internal ones the user gave left out).
std::vector<std::string> uninstall_copy_arguments(std::span<const base::OsString> arguments, std::uint32_t pid,
                                                  std::uintptr_t image);

}  // namespace velmor::app
