#pragma once
// Whether Setup.exe without a payload updates the installation it sits in.
// Anyone can drop a client and a receipt beside a downloaded installer; the
// unattended elevated update is only for the folder the Uninstall key
// records, with its client and receipt as plain files.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "installer-base/file_identity.hpp"
#include "installer-base/file_status.hpp"
#include "installer-base/result.hpp"
#include "installer-presentation/configuration.hpp"

namespace velmor::app {

// A file as its own directory entry shows it, a final link not followed.
struct FileLinks {
  base::FileKind kind = base::FileKind::Missing;
  std::uint32_t links = 0;  // names the file has on its volume; 0 when missing
};

class UpdateRoleEffects {
 public:
  virtual ~UpdateRoleEffects() = default;
  // The final path (every link resolved) of the running executable's own
  // file.
  virtual base::Result<std::filesystem::path> executable() = 0;
  // The install location the Uninstall key records; nothing when none is.
  virtual base::Result<std::optional<std::filesystem::path>> registered_location(
      std::string_view uninstall_registry_key) = 0;
  // Nothing when the path names nothing; a final link is not followed.
  virtual base::Result<std::optional<base::FileIdentity>> identity(const std::filesystem::path& path) = 0;
  virtual base::Result<FileLinks> file_links(const std::filesystem::path& file) = 0;
  // The installer's private directory (installer_log.hpp), where the
  // uninstaller puts the copy it continues from; nothing when there is none.
  virtual std::optional<std::filesystem::path> installer_directory() = 0;
};

// The name of the uninstaller's copy in the installer directory.
inline constexpr std::string_view kUninstallerCopyName = "uninstaller-copy.exe";

enum class WithoutPayloadRole {
  InPlaceUpdate,
  OnlineInstaller,
  // The registered installation's own uninstaller: copies itself away and
  // waits for the copy.
  Uninstaller,
  // That copy, in the installer directory: removes the registered
  // installation.
  UninstallerCopy,
};

struct WithoutPayloadChoice {
  WithoutPayloadRole role = WithoutPayloadRole::OnlineInstaller;
  // The executable by its final path, whose folder is the installation to
  // update: never the path it was started by, which may run through a link
  // that can be turned elsewhere.
  std::filesystem::path executable;
  // For the uninstall roles, the registered installation directory.
  std::filesystem::path installation;
  // For the online installer, the one log line that says why it is not the
  // update; empty for the update.
  std::string log_line;
};

// The uninstaller when the executable is the registered installation's
// uninstaller (the same file identity, in the same folder, a regular file
// with one link); its copy when the executable is the copy of that name in
// the installer directory (same rules) and an installation is registered.
// Else the update only when the executable's folder is the registered
// installation (the same file identity) and the configuration's client and
// receipt there are regular files with one link each; every failure to tell
// chooses the online installer.
WithoutPayloadChoice choose_without_payload_role(const presentation::ApplicationConfiguration& configuration,
                                                 UpdateRoleEffects& effects);

#ifdef _WIN32
// The same over this process's own file, the registry and the file system.
WithoutPayloadChoice choose_without_payload_role(const presentation::ApplicationConfiguration& configuration);
#endif

}  // namespace velmor::app
