#pragma once
// The uninstall roles. The uninstaller runs from the directory it removes,
// and Windows deletes no running image: it copies itself into the private
// installer directory, lets the installation lock go, starts the copy and
// waits for it, so that whoever started it sees the uninstall's own exit
// code; then it deletes the copy. The copy removes the installation, and
// at the end moves the waiting uninstaller's image out of the installation
// directory into the private one (through the image's handle it inherited;
// on another volume Windows deletes it at its next start), where the next
// run of Setup.exe removes it.

#include <memory>
#include <span>
#include <string>

#include "installer-app/update_role.hpp"
#include "installer-app/win/operation_lock.hpp"
#include "installer-base/os_string.hpp"
#include "installer-base/private_directory.hpp"
#include "installer-platform/uninstall.hpp"
#include "installer-presentation/configuration.hpp"

namespace velmor::app {

// The name the copy sets the waiting uninstaller's image aside as.
inline constexpr std::string_view kSetAsideImageName = "uninstaller-image.old";

// The uninstaller: returns the copy's exit code, or 2 when the copy cannot
// be made or started, or ended another way than by itself, or with 0 while
// the installation under `uninstall_registry_key` is still registered
// (after the report). Releases `lock` before the copy starts, which takes it
// again.
int run_uninstaller(const WithoutPayloadChoice& choice, std::string_view uninstall_registry_key,
                    std::span<const base::OsString> arguments, OperationLock& lock);

// The copy: removes the registered installation; the exit code.
int run_uninstaller_copy(const WithoutPayloadChoice& choice,
                         const presentation::ApplicationConfiguration& configuration,
                         std::span<const base::OsString> arguments);

// One removal's inputs, shared with the workers that carry it out.
struct UninstallJob {
  platform::UninstallRequest request;
  presentation::InstallerConfiguration installer;
  platform::WindowsUninstallSettings settings;
  std::shared_ptr<const base::PrivateDirectory> set_aside;  // what settings.set_aside points to
};

struct UninstallWindowEnd {
  base::Status outcome;
  // The window has shown the failure's report already.
  bool reported = false;
};

// The uninstall window over `job`, until it closes.
UninstallWindowEnd run_uninstall_window(std::shared_ptr<const UninstallJob> job, std::string log_path);

// Deletes what an earlier uninstall left in the installer directory (its
// copy, the set-aside image), logging each one deleted; what is still in
// use stays.
void remove_uninstaller_leftovers();

}  // namespace velmor::app
