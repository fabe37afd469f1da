// The role choice's Windows effects: this process's own file, the Uninstall
// key and file information read through handles that do not follow links.
#include <windows.h>

#include "installer-app/installer_log.hpp"
#include "installer-app/update_role.hpp"
#include "installer-base/final_path.hpp"
#include "installer-base/os_string.hpp"
#include "installer-base/own_image.hpp"
#include "installer-base/system_error.hpp"
#include "installer-base/win/link_check.hpp"
#include "installer-base/win/unique_handle.hpp"
#include "installer-platform/registration.hpp"

namespace velmor::app {

namespace {

namespace fs = std::filesystem;

class WindowsUpdateRoleEffects final : public UpdateRoleEffects {
 public:
  // The path comes from the handle opened at process start, not from the command line, so it names
  // the file this process holds. It therefore needs open_own_image to have run first, as wWinMain
  // does.
  base::Result<fs::path> executable() override {
    auto own = base::own_image();
    if (!own) return base::fail(own.error());
    return base::final_path_of((*own)->native_handle());
  }

  base::Result<std::optional<fs::path>> registered_location(std::string_view uninstall_registry_key) override {
    auto location = platform::read_registered_install_location(uninstall_registry_key);
    if (!location) return base::fail(location.error());
    // An outer success holding an empty optional means that nothing is registered.
    if (!*location) return std::optional<fs::path>();
    return std::optional<fs::path>(base::utf8_to_os(**location));
  }

  base::Result<std::optional<base::FileIdentity>> identity(const fs::path& path) override {
    return base::file_identity(path);
  }

  base::Result<FileLinks> file_links(const fs::path& file) override {
    // Asks for attributes only and shares everything, so a running application or an open receipt
    // does not block the check. The backup flag is needed to open a directory at all, and the
    // reparse flag opens a link itself instead of its target.
    base::UniqueFile handle(CreateFileW(file.c_str(), FILE_READ_ATTRIBUTES,
                                        FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                                        FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
    if (!handle) {
      const DWORD error = GetLastError();
      // A missing file or parent folder is an answer rather than a failure, so a default FileLinks
      // goes back.
      if (error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND) return FileLinks{};
      return base::fail(base::system_error_text(error));
    }
    auto link = base::is_link(handle.get());
    if (!link) return base::fail(link.error());
    BY_HANDLE_FILE_INFORMATION info{};
    if (!GetFileInformationByHandle(handle.get(), &info)) return base::fail(base::last_system_error_text());
    // The kind and the link count are read through one handle, so both describe the same file even
    // if the path is replaced meanwhile.
    FileLinks found{base::FileKind::RegularFile, info.nNumberOfLinks};
    // Tested before the directory attribute, because a junction or directory link carries that
    // attribute too and would otherwise be reported as a plain directory.
    if (*link) {
      found.kind = base::FileKind::Link;
    } else if (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
      found.kind = base::FileKind::Directory;
    } else if (info.dwFileAttributes & FILE_ATTRIBUTE_DEVICE) {
      found.kind = base::FileKind::Other;
    }
    return found;
  }

  std::optional<fs::path> installer_directory() override {
    auto held = held_installer_directory();
    if (!held) return std::nullopt;
    // The held directory's own final path, as the executable's is.
    auto final = base::final_path_of((*held)->native_handle());
    if (!final) return std::nullopt;
    return *final;
  }
};

}  // namespace

WithoutPayloadChoice choose_without_payload_role(const presentation::ApplicationConfiguration& configuration) {
  WindowsUpdateRoleEffects effects;
  return choose_without_payload_role(configuration, effects);
}

}  // namespace velmor::app
