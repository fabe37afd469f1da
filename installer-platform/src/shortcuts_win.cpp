/*
 * Creates and removes shell links through COM. The step function asks for the public folders, gets
 * the layout from them and then handles the links one by one, collecting errors so that one bad
 * link does not stop the others. A separate warm-up object loads the shell link class on its own
 * thread and keeps COM's multithreaded apartment alive until it is destroyed.
 */
#include <windows.h>

#include <shlobj.h>
#include <shobjidl.h>

#include <filesystem>
#include <system_error>

#include "installer-base/file_system.hpp"
#include "installer-base/system_error.hpp"
#include "installer-base/utf.hpp"
#include "installer-base/win/com.hpp"
#include "installer-platform/known_folders.hpp"
#include "installer-platform/shortcuts.hpp"

namespace velmor::platform {

namespace {

base::Result<std::wstring> wide(std::string_view text) { return base::to_wide(text); }

base::Status check(HRESULT hr) {
  // FAILED is true only for negative codes, so success codes other than S_OK, such as S_FALSE,
  // pass.
  if (FAILED(hr)) return base::fail(base::hresult_text(hr));
  return {};
}

// Clears the read-only attribute so that the file can be deleted.
base::Status delete_file(const std::wstring& path) {
  const DWORD attributes = GetFileAttributesW(path.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) {
    const DWORD error = GetLastError();
    // A file that is already missing counts as deleted, which lets create_shortcut call this
    // without checking for an old link.
    if (error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND) return {};
    return base::fail(base::system_error_text(error));
  }
  if ((attributes & FILE_ATTRIBUTE_READONLY) != 0 &&
      !SetFileAttributesW(path.c_str(), attributes & ~FILE_ATTRIBUTE_READONLY)) {
    return base::fail(base::last_system_error_text());
  }
  if (!DeleteFileW(path.c_str())) return base::fail(base::last_system_error_text());
  return {};
}

}  // namespace

base::Status create_shortcut(const ShortcutSpec& s) {
  // All five texts are converted before the disk is touched, so a bad one fails while the old link
  // is still in place.
  const auto link = wide(s.link), target = wide(s.target), directory = wide(s.working_directory), icon = wide(s.icon),
             description = wide(s.description);
  for (const auto* w : {&link, &target, &directory, &icon, &description}) {
    if (!*w) return base::fail(w->error());
  }
  if (auto s = base::make_directories(std::filesystem::path(*link).parent_path()); !s) return s;
  // The old link goes first, since a read-only leftover would make Save fail. If a later step
  // fails, no link remains.
  if (auto s = delete_file(*link); !s) return s;

  base::ComApartment apartment;
  if (!apartment.usable()) return base::fail(base::hresult_text(apartment.result()));
  {
    // The inner block releases both interface pointers before the shell is notified and before the
    // apartment ends; releasing them after COM is shut down would be invalid.
    base::ComPtr<IShellLinkW> shell_link;
    if (auto r = check(
            CoCreateInstance(CLSID_ShellLink, nullptr, CLSCTX_INPROC_SERVER, IID_IShellLinkW, shell_link.put_void()));
        !r) {
      return r;
    }
    if (auto r = check(shell_link->SetPath(target->c_str())); !r) return r;
    if (auto r = check(shell_link->SetWorkingDirectory(directory->c_str())); !r) return r;
    if (auto r = check(shell_link->SetDescription(description->c_str())); !r) return r;
    // A missing icon file is no error: no icon location is set then, and the shell falls back to
    // the target's own icon.
    if (GetFileAttributesW(icon->c_str()) != INVALID_FILE_ATTRIBUTES) {
      if (auto r = check(shell_link->SetIconLocation(icon->c_str(), 0)); !r) return r;
    }
    base::ComPtr<IPersistFile> file;
    if (auto r = check(shell_link->QueryInterface(IID_IPersistFile, file.put_void())); !r) return r;
    if (auto r = check(file->Save(link->c_str(), TRUE)); !r) return r;
  }
  // SHCNF_FLUSH makes the call wait until the notification has been delivered.
  SHChangeNotify(SHCNE_CREATE, SHCNF_PATHW | SHCNF_FLUSH, link->c_str(), nullptr);
  return {};
}

// The thread writes cookie_, so that member must be initialised before thread_ starts. Failures
// are dropped, because create_shortcut sets up COM for itself and reports its own errors.
ShortcutWarmUp::ShortcutWarmUp()
    : thread_([this] {
        CO_MTA_USAGE_COOKIE cookie = nullptr;
        if (SUCCEEDED(CoIncrementMTAUsage(&cookie))) cookie_ = cookie;
        base::ComApartment apartment;
        if (!apartment.usable()) return;
        base::ComPtr<IShellLinkW> shell_link;
        (void)CoCreateInstance(CLSID_ShellLink, nullptr, CLSCTX_INPROC_SERVER, IID_IShellLinkW, shell_link.put_void());
      }) {}

ShortcutWarmUp::~ShortcutWarmUp() {
  // Joining comes first: until the thread has ended, cookie_ may still be written.
  wait();
  if (cookie_ != nullptr) CoDecrementMTAUsage(static_cast<CO_MTA_USAGE_COOKIE>(cookie_));
}

void ShortcutWarmUp::wait() {
  // After a join the thread is no longer joinable, so calling this again, as the destructor does,
  // has no effect.
  if (thread_.joinable()) thread_.join();
}

base::Status remove_shortcut(std::string_view link) {
  auto path = wide(link);
  if (!path) return base::fail(path.error());
  return delete_file(*path);
}

base::Status shortcuts_step(const RegistrationValues& v, std::string_view install_directory) {
  auto desktop = known_folder_path(KnownFolder::PublicDesktop);
  if (!desktop) return base::fail(desktop.error());
  auto programs = known_folder_path(KnownFolder::CommonPrograms);
  if (!programs) return base::fail(programs.error());
  const auto layout = shortcut_layout(v, install_directory, *desktop, *programs);

  std::string errors;
  // Gathers failures as "link: error" joined by "; ", so the final message names each link that
  // failed.
  const auto record = [&](const ShortcutSpec& shortcut, const base::Status& status) {
    if (status) return;
    if (!errors.empty()) errors += "; ";
    errors += shortcut.link + ": " + status.error();
  };
  // A setting that is neither Yes nor No leaves the desktop link as it is.
  if (v.desktop_shortcut == base::TriState::Yes) record(layout.desktop, create_shortcut(layout.desktop));
  if (v.desktop_shortcut == base::TriState::No) record(layout.desktop, remove_shortcut(layout.desktop.link));
  record(layout.start_menu, create_shortcut(layout.start_menu));
  record(layout.uninstall, create_shortcut(layout.uninstall));
  if (!errors.empty()) return base::fail(errors);
  return {};
}

}  // namespace velmor::platform
