/*
 * Asks the Windows shell where a known folder lies and returns the path as UTF-8, or an error text
 * when the lookup or the conversion fails.
 */
#include <windows.h>

#include <knownfolders.h>
#include <shlobj.h>

#include "installer-base/system_error.hpp"
#include "installer-base/utf.hpp"
#include "installer-base/win/com.hpp"
#include "installer-platform/known_folders.hpp"

namespace velmor::platform {

namespace {

const GUID& folder_id(KnownFolder folder) {
  switch (folder) {
    case KnownFolder::ProgramFilesX64:
      return FOLDERID_ProgramFilesX64;
    case KnownFolder::Windows:
      return FOLDERID_Windows;
    case KnownFolder::PublicDesktop:
      return FOLDERID_PublicDesktop;
    case KnownFolder::CommonPrograms:
      return FOLDERID_CommonPrograms;
    case KnownFolder::ProgramFilesX86:
      return FOLDERID_ProgramFilesX86;
    case KnownFolder::ProgramData:
      return FOLDERID_ProgramData;
    case KnownFolder::UserProfiles:
      return FOLDERID_UserProfiles;
    case KnownFolder::Profile:
      return FOLDERID_Profile;
    case KnownFolder::Public:
      return FOLDERID_Public;
  }
  // Reached only by a value outside the cases above.
  return FOLDERID_Windows;
}

}  // namespace

base::Result<std::string> known_folder_path(KnownFolder folder) {
  PWSTR raw = nullptr;
  const HRESULT hr = SHGetKnownFolderPath(folder_id(folder), 0, nullptr, &raw);
  // Takes ownership before the result is checked, because the caller must free the string even
  // when the call fails.
  base::UniqueCoTaskString path(raw);
  if (FAILED(hr)) return base::fail(base::hresult_text(hr));
  if (!path) return base::fail(base::hresult_text(E_UNEXPECTED));
  auto text = base::from_wide(path.get());
  // A Windows path may hold an unpaired surrogate, which UTF-8 cannot express, so it is refused
  // rather than altered.
  if (!text) return base::fail(std::string(base::kLoneSurrogateText));
  return text;
}

}  // namespace velmor::platform
