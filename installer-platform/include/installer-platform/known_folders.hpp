#pragma once
// The shell's known folders that installation needs.

#include <string>

#include "installer-base/result.hpp"

namespace velmor::platform {

enum class KnownFolder {
  ProgramFilesX64,
  Windows,
  PublicDesktop,
  CommonPrograms,
  ProgramFilesX86,
  ProgramData,
  UserProfiles,
  Profile,
  Public,
};

#ifdef _WIN32
// The system's error text on failure; "invalid utf-16: lone surrogate found"
// for a path that is not valid UTF-16.
base::Result<std::string> known_folder_path(KnownFolder folder);
#endif

}  // namespace velmor::platform
