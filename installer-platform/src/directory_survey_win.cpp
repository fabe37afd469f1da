// ntstatus.h with windows.h first: before any other header brings windows.h.
#include "installer-base/win/relative_open.hpp"

#include "installer-base/file_identity.hpp"
#include "installer-base/os_string.hpp"
#include "installer-base/win/link_check.hpp"
#include "installer-base/win/unique_handle.hpp"
#include "installer-platform/directory_claim.hpp"
#include "installer-platform/registration.hpp"

namespace velmor::platform {

base::Result<DirectorySurvey> survey_directory(const std::filesystem::path& directory,
                                               std::string_view uninstall_registry_key) {
  DirectorySurvey survey;
  const base::UniqueFile opened(CreateFileW(directory.c_str(), FILE_LIST_DIRECTORY | FILE_READ_ATTRIBUTES,
                                            FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                            OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT,
                                            nullptr));
  if (!opened) {
    const DWORD error = GetLastError();
    if (error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND) return survey;
    return base::fail(base::system_error_text(error));
  }
  auto answer = base::answer_of(opened.get());
  if (!answer) return base::fail(answer.error());
  survey.kind = base::answers_link(*answer)        ? DirectorySurvey::Kind::Link
                : base::answers_directory(*answer) ? DirectorySurvey::Kind::Directory
                                                   : DirectorySurvey::Kind::Other;
  if (survey.kind != DirectorySurvey::Kind::Directory) return survey;
  if (auto s = base::for_each_entry(opened.get(),
                                    [&](std::wstring_view name, DWORD) -> base::Status {
                                      survey.names.push_back(base::os_to_utf8_lossy(std::wstring(name)));
                                      return {};
                                    });
      !s) {
    return base::fail(s.error());
  }
  // Unreadable or absent registrations leave the names to decide.
  auto registered = read_registered_install_location(uninstall_registry_key);
  if (registered && *registered) {
    const auto theirs = base::file_identity(base::utf8_to_os(**registered));
    BY_HANDLE_FILE_INFORMATION info{};
    if (theirs && *theirs && GetFileInformationByHandle(opened.get(), &info)) {
      const base::FileIdentity ours{info.dwVolumeSerialNumber,
                                    (static_cast<std::uint64_t>(info.nFileIndexHigh) << 32) | info.nFileIndexLow};
      survey.registered = **theirs == ours;
    }
  }
  return survey;
}

}  // namespace velmor::platform
