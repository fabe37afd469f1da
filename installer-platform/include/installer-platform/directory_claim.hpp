#pragma once
// What an installation may do with the directory it was given, decided
// before anything is written: make it, bring an installation of this
// product to the installation's access list, or refuse a directory that
// holds something else, whose access list is not the installer's to change.

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "installer-base/result.hpp"

#include "installer-bundle/manifest.hpp"
#include "installer-presentation/configuration.hpp"

namespace velmor::platform {

// The installation directory as found, before anything is written.
struct DirectorySurvey {
  enum class Kind { Missing, Directory, Link, Other };
  Kind kind = Kind::Missing;
  // The same directory on disk as the one the uninstall key registers.
  bool registered = false;
  // The names of its entries (no "." or ".."), in any order.
  std::vector<std::string> names;
};

enum class DirectoryClaim {
  Make,          // nothing there: made with the access list
  Repermission,  // this product's: brought to the access list
  Refuse,
};

struct DirectoryDecision {
  DirectoryClaim claim = DirectoryClaim::Refuse;
  std::string refusal;  // the error text when refused
  // Brought to the list although these top-level names are none of this
  // installation's (registered, or holding the receipt): sorted, for a
  // warning, since whoever could write there may have planted them.
  std::vector<std::string> unaccounted;
};

// Registered, holding the receipt, or holding only names this installation
// accounts for: the payload's top-level entries, the receipt and the state
// files with their ".pending" files, replaced images ("<file>.<pid>.old"),
// the owned runtime directories and the uninstall data list. So a killed
// installation's leftovers count as ours and a rerun repairs them. Anything
// else is refused:
//   "installation directory <path> already holds files of another program
//    (<up to three names>); choose an empty folder or a new one"
//   "installation directory <path> is a link; choose a real folder"
//   "installation directory <path> is not a folder"
// Names compare as Windows compares them (case ignored).
DirectoryDecision decide_directory_claim(const DirectorySurvey& survey, std::string_view shown_directory,
                                         const bundle::PayloadManifest& manifest,
                                         const presentation::InstallerConfiguration& installer);

#ifdef _WIN32
// The directory as it is now, its final component not followed: whether it
// is the directory the uninstall key registers is asked of the file system
// (the same file), not of the spelling. The names are read by path, which
// is good enough to decide: every change is made through a handle later.
// Errors: the system's text.
base::Result<DirectorySurvey> survey_directory(const std::filesystem::path& directory,
                                               std::string_view uninstall_registry_key);
#endif

// What marks every refusal above that names files of another program.
inline constexpr std::string_view kForeignFilesText = "already holds files of another program";

}  // namespace velmor::platform
