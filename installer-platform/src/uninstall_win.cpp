// The uninstall's Windows effects: the client's processes, the shortcuts and
// registry entries, the volumes of the game directories, and the one file
// Windows will not let go while it runs, the waiting uninstaller's image.
#include <windows.h>

#include <thread>

#include "installer-base/file_identity.hpp"
#include "installer-base/os_string.hpp"
#include "installer-base/system_error.hpp"
#include "installer-base/unicode.hpp"
#include "installer-platform/known_folders.hpp"
#include "installer-platform/process_control.hpp"
#include "installer-platform/shortcuts.hpp"
#include "installer-platform/uninstall.hpp"
#include "installer-platform/windows_path.hpp"
#include "registry_cleanup.hpp"
#include "win/registry.hpp"

namespace velmor::platform {

namespace {

namespace fs = std::filesystem;

// Carries out the uninstall's effects on Windows and offers the two entry points that run it. Each
// entry point builds a WindowsUninstallEffects on its stack, which keeps references to the
// caller's request, installer and settings, and passes it to the shared steps, which call back
// through the UninstallEffects interface. An uninstaller image that can be neither deleted nor
// moved is recorded in image_left, which uninstall_installation reads afterwards to word the last
// log line. Identities from identity_of decide whether the listed uninstaller and the inherited
// handle are one file.
std::optional<base::FileIdentity> identity_of(HANDLE file) {
  BY_HANDLE_FILE_INFORMATION info{};
  if (!GetFileInformationByHandle(file, &info)) return std::nullopt;
  // The high half is widened before the shift, as shifting a 32-bit value by 32 is undefined: high
  // 1 and low 2 give 0x100000002.
  return base::FileIdentity{info.dwVolumeSerialNumber,
                            (static_cast<std::uint64_t>(info.nFileIndexHigh) << 32) | info.nFileIndexLow};
}

class WindowsUninstallEffects final : public UninstallEffects {
 public:
  WindowsUninstallEffects(const UninstallRequest& request, const presentation::InstallerConfiguration& installer,
                          const WindowsUninstallSettings& settings)
      : request_(request), installer_(installer), settings_(settings) {}

  // Set when the image had to stay although remove_uninstaller reported success, so the return
  // value alone does not tell.
  bool image_left = false;

  void log(std::string_view line) override { settings_.log(line); }
  void sleep(std::chrono::milliseconds pause) override { std::this_thread::sleep_for(pause); }
  void progress(unsigned percent) override {
    // The progress callback may be empty, unlike `log`, which is called without a test and so has
    // to be set.
    if (settings_.progress) settings_.progress(percent);
  }

  base::Result<std::vector<std::string>> stop_processes() override {
    const auto sink = [](const WaitStatus&, std::chrono::milliseconds) -> base::Status { return {}; };
    return stop_client_processes(base::utf8_to_os(request_.install_directory), std::nullopt, sink, {},
                                 settings_.waiting_pid);
  }

  // Each part is tried even when an earlier one failed, and every failure text names its part, so
  // one run reports them all.
  std::vector<std::string> remove_entries() override {
    std::vector<std::string> failures;
    remove_shortcuts(failures);
    if (auto s = clean_autostart(installer_.product_id, request_.install_directory); !s) {
      failures.push_back("the autostart entry: " + s.error());
    }
    if (auto s = clean_url_class(request_.install_directory); !s) failures.push_back("the URL class: " + s.error());
    return failures;
  }

  base::Status remove_uninstall_key() override {
    const auto& key = installer_.uninstall_registry_key;
    // Splits at the last backslash: "Software\Vendor\App" gives the parent "Software\Vendor" and
    // the name "App". A key without a backslash is refused, as there would be no parent to delete
    // under.
    const auto cut = key.find_last_of('\\');
    if (cut == std::string::npos) return base::fail("uninstall registry key has no parent: " + key);
    return registry::delete_tree(std::string_view(key).substr(0, cut), std::string_view(key).substr(cut + 1));
  }

  base::Result<bool> remove_uninstaller(const base::HeldDirectory& root, std::string_view relative) override {
    auto removed = root.remove_file(relative);
    // Plain deletion comes first. Moving the image is tried only after that failed and when both
    // the inherited handle and the private directory are given; otherwise the deletion's own error
    // is returned.
    if (removed || !settings_.waiting_image || settings_.set_aside == nullptr) return removed;
    return set_aside_waiting_image(root, relative);
  }

  base::Result<std::optional<base::HeldDirectory>> open_volume(std::string_view root) override {
    return base::HeldDirectory::open_root(base::utf8_to_os(root));
  }

  ProtectedPlaces protected_places() override {
    ProtectedPlaces places;
    for (auto folder :
         {KnownFolder::Windows, KnownFolder::ProgramFilesX64, KnownFolder::ProgramFilesX86, KnownFolder::ProgramData,
          KnownFolder::UserProfiles, KnownFolder::Profile, KnownFolder::Public}) {
      // A folder whose path cannot be found adds no entry and does not stop the uninstall.
      if (auto path = known_folder_path(folder)) places.system_and_profiles.push_back(std::move(*path));
    }
    places.install_directory = request_.install_directory;
    return places;
  }

 private:
  void remove_shortcuts(std::vector<std::string>& failures) {
    // An empty name would name the Start-menu folder itself.
    if (!is_valid_shortcut_name(settings_.display_name) || base::trim_white_space(settings_.display_name).empty()) {
      // Logged but not added to `failures`, so an unusable display name does not make the
      // uninstall fail.
      log("uninstall leaves the shortcuts alone: the display name is no shortcut name: " + settings_.display_name);
      return;
    }
    auto desktop = known_folder_path(KnownFolder::PublicDesktop);
    auto programs = known_folder_path(KnownFolder::CommonPrograms);
    if (!desktop || !programs) {
      // With both lookups failed, the desktop's error is the one reported.
      failures.push_back("the shortcuts: " + (desktop ? programs.error() : desktop.error()));
      return;
    }
    // The layout is needed for its link paths alone, so no other registration value is filled in.
    RegistrationValues values;
    values.display_name = settings_.display_name;
    const auto layout = shortcut_layout(values, request_.install_directory, *desktop, *programs);
    for (const auto* shortcut : {&layout.desktop, &layout.start_menu, &layout.uninstall}) {
      if (auto s = remove_shortcut(shortcut->link); !s) failures.push_back(shortcut->link + ": " + s.error());
    }
    const auto folder = base::utf8_to_os(join_windows_path(*programs, settings_.display_name));
    // RemoveDirectoryW deletes empty directories only, so anything else kept in the Start-menu
    // folder survives. That case and a folder already gone are no failures.
    if (!RemoveDirectoryW(folder.c_str())) {
      const DWORD error = GetLastError();
      if (error != ERROR_FILE_NOT_FOUND && error != ERROR_PATH_NOT_FOUND && error != ERROR_DIR_NOT_EMPTY) {
        failures.push_back(base::os_to_utf8_lossy(folder) + ": " + base::system_error_text(error));
      }
    }
  }

  // The waiting process's image, the same file as the one listed, moved into
  // the private directory through the handle it let this process inherit;
  // on another volume, left where it is.
  base::Result<bool> set_aside_waiting_image(const base::HeldDirectory& root, std::string_view relative) {
    // The handle is borrowed from the settings, so it is not closed here.
    const auto image = reinterpret_cast<HANDLE>(*settings_.waiting_image);
    auto listed = root.open_entry(relative, FILE_READ_ATTRIBUTES);
    if (!listed) return base::fail(listed.error());
    const auto expected = identity_of(reinterpret_cast<HANDLE>(listed->native_handle()));
    // `expected` is tested by itself because two failed lookups would both be nullopt and compare
    // equal, letting an unidentified file pass as the image.
    if (!expected || expected != identity_of(image)) {
      return base::fail(base::shown_path(root.shown(relative)) + " is not the waiting uninstaller's image");
    }
    const auto renamed =
        settings_.set_aside->rename_handle_into(reinterpret_cast<std::intptr_t>(image), settings_.set_aside_name);
    if (renamed) {
      // No deletion at restart: that acts by path as SYSTEM, and the private
      // directory lies in the user's temporary directory, whose entries the
      // user may redirect by then. The next Setup.exe removes it by handle.
      const auto moved = settings_.set_aside->path() / base::utf8_to_os(settings_.set_aside_name);
      log("uninstaller image set aside as " + base::shown_path(moved) + "; it is removed when Setup.exe next starts");
      return true;
    }
    // A deletion at restart acts by path as SYSTEM, and the installation's
    // parent may be the user's to redirect by then: the image stays.
    image_left = true;
    log("uninstall warning: the uninstaller image " + base::shown_path(root.shown(relative)) +
        " stays (it cannot be moved into the private directory: " + renamed.error() + "); delete it by hand");
    return true;
  }

  const UninstallRequest& request_;
  const presentation::InstallerConfiguration& installer_;
  const WindowsUninstallSettings& settings_;
};

// The emptied installation directory, through its parent held.
void remove_install_directory(const std::string& directory, bool image_left,
                              const std::function<void(std::string_view)>& log) {
  const fs::path path = base::utf8_to_os(directory);
  auto parent = base::HeldDirectory::open_existing(path.parent_path());
  // Without a parent to hold there is nothing to remove, and the function ends without a log line.
  if (!parent || !*parent) return;
  const auto name = base::os_to_utf8_lossy(path.filename().native());
  // Three outcomes follow: true means removed, an error is logged with its text, and false means
  // something is still inside, where `image_left` picks the wording.
  auto removed = (*parent)->remove_empty_directory(name);
  if (removed && *removed) return log("installation directory removed: " + directory);
  if (!removed) return log("installation directory kept: " + removed.error());
  log(std::string(image_left ? "installation directory kept, it holds the uninstaller image: "
                             : "installation directory kept, it is not empty: ") +
      directory);
}

}  // namespace

base::Status uninstall_installation(const UninstallRequest& request,
                                    const presentation::InstallerConfiguration& installer,
                                    const WindowsUninstallSettings& settings,
                                    std::vector<std::string>* kept_game_directories) {
  WindowsUninstallEffects effects(request, installer, settings);
  {
    // The enclosing block closes this handle before remove_install_directory runs; Windows does
    // not complete a directory's deletion while a handle to it is open.
    auto root = base::HeldDirectory::open_existing(base::utf8_to_os(request.install_directory));
    if (!root) return base::fail(root.error());
    if (!*root) return base::fail("installation directory " + request.install_directory + " does not exist");
    // A failed run returns here, so the installation directory is not touched afterwards.
    if (auto s = run_uninstall(request, **root, installer, effects, kept_game_directories); !s) return s;
  }
  // Whether the directory went is logged and does not change the result, which is success from
  // here on.
  remove_install_directory(request.install_directory, effects.image_left, settings.log);
  return {};
}

base::Status remove_game_files(const std::vector<std::string>& candidates, const UninstallRequest& request,
                               const presentation::InstallerConfiguration& installer,
                               const WindowsUninstallSettings& settings) {
  // The installation directory is not opened here, so this also works once it is gone.
  WindowsUninstallEffects effects(request, installer, settings);
  return remove_game_directories(candidates, request, installer, effects);
}

}  // namespace velmor::platform
