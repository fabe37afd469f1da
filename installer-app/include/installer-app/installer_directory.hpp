#pragma once
// Where the installer keeps its log and its downloads: "velmor-installer" in
// the user's temporary directory when that lies on a local fixed drive, else
// the same name in the system's own temporary directory. The user's choice of
// TEMP (HKCU\Environment, which unelevated code writes) may name a network
// share, whose server could hand back other bytes than those verified; the
// system's temporary directory lies on the system drive and only
// administrators decide where it is. Users may create entries there too, so
// the private directory's own rules (a link, a file or someone else's
// directory is set aside) hold there as well.

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "installer-base/private_directory.hpp"
#include "installer-base/result.hpp"

namespace velmor::app {

struct InstallerDirectoryPlaces {
  // The user's temporary directory joined with "velmor-installer"; empty
  // when the system names no temporary directory.
  std::filesystem::path preferred;
  // The system's temporary directory joined with "velmor-installer".
  std::filesystem::path fallback;
};

// Why an open directory does not lie on a local fixed drive, nothing when it
// does (PrivateDirectory::nonlocal_reason outside tests).
using LocalityCheck = std::function<base::Result<std::optional<std::string>>(const base::PrivateDirectory& directory)>;

struct InstallerDirectory {
  base::PrivateDirectory directory;
  // Lines for the log, in order: why something was set aside, why the
  // preferred place was not used.
  std::vector<std::string> notes;
};

// Opens the preferred place as a private directory; when it cannot be opened
// or `check` finds it is not local, notes "installer directory <preferred>
// not used: <why>; using <fallback>" and opens the fallback, which must pass
// the same check. Errors: "no local installer directory: <why>" with the
// fallback's failure.
base::Result<InstallerDirectory> open_installer_directory(const InstallerDirectoryPlaces& places,
                                                          const LocalityCheck& check);

}  // namespace velmor::app
