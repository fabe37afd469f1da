#pragma once
// What the removal of an installation does beyond the files below its held
// directory: processes, registry and shortcuts, the volumes game directories
// lie on, the clock, the log. The Windows file wires the real ones; tests
// record.

#include <chrono>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "installer-base/held_directory.hpp"
#include "installer-base/result.hpp"
#include "installer-platform/game_directories.hpp"

namespace velmor::platform {

class UninstallEffects {
 public:
  virtual ~UninstallEffects() = default;

  virtual void log(std::string_view line) = 0;
  virtual void sleep(std::chrono::milliseconds pause) = 0;
  // Percent of the removal done, for a progress bar.
  virtual void progress(unsigned percent) = 0;

  // Stops the client's processes; the warnings met, or an error.
  virtual base::Result<std::vector<std::string>> stop_processes() = 0;

  // The desktop and Start-menu shortcuts, the autostart and URL-class entries
  // pointing into the installation: "<what>: <error>" for each failure.
  virtual std::vector<std::string> remove_entries() = 0;
  // The Uninstall key itself, last of all: a run killed before it can still
  // be started again from the registration.
  virtual base::Status remove_uninstall_key() = 0;

  // Removes the uninstaller's own file, which the waiting process that
  // started this one may still run from; false when it was not there.
  virtual base::Result<bool> remove_uninstaller(const base::HeldDirectory& root, std::string_view relative) = 0;

  // The root ("D:\") of the volume a game directory lies on, held; nothing
  // when there is no such volume.
  virtual base::Result<std::optional<base::HeldDirectory>> open_volume(std::string_view root) = 0;
  virtual ProtectedPlaces protected_places() = 0;
};

}  // namespace velmor::platform
