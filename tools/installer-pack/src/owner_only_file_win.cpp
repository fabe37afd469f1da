#include <windows.h>

#include <sddl.h>

#include "installer-base/os_string.hpp"
#include "installer-base/win/current_user.hpp"
#include "installer-base/win/unique_handle.hpp"
#include "owner_only_file.hpp"

namespace velmor::pack {

NewFileOutcome write_owner_only_file(const std::filesystem::path& path, std::string_view text) {
  // The user alone, and nothing inherited from the directory: a key left
  // readable by the directory's other users is a key given away.
  const auto user = base::current_user_sid();
  if (!user) return NewFileOutcome::NotCreated;
  const auto sddl = base::utf8_to_os("D:P(A;;FA;;;" + *user + ")");
  PSECURITY_DESCRIPTOR descriptor = nullptr;
  if (!ConvertStringSecurityDescriptorToSecurityDescriptorW(sddl.c_str(), SDDL_REVISION_1, &descriptor, nullptr)) {
    return NewFileOutcome::NotCreated;
  }
  const base::UniqueLocal free_descriptor(descriptor);
  SECURITY_ATTRIBUTES attributes{sizeof(attributes), descriptor, FALSE};
  // CREATE_NEW fails on anything already there, a link included.
  base::UniqueFile file(CreateFileW(path.c_str(), GENERIC_WRITE, 0, &attributes, CREATE_NEW,
                                    FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
  if (!file) return GetLastError() == ERROR_FILE_EXISTS ? NewFileOutcome::Exists : NewFileOutcome::NotCreated;
  DWORD written = 0;
  const bool all =
      WriteFile(file.get(), text.data(), static_cast<DWORD>(text.size()), &written, nullptr) && written == text.size();
  const bool flushed = FlushFileBuffers(file.get()) != 0;
  const bool closed = file.close();
  return all && flushed && closed ? NewFileOutcome::Written : NewFileOutcome::NotWritten;
}

}  // namespace velmor::pack
