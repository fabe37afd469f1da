/*
 * Replaces a file by writing the new content to a temporary one, flushing and closing it, then
 * moving it over the target. Failures before the move leave the target as it was. The inner scope
 * ends the temporary's handle before the move needs the file.
 */
#include <windows.h>

#include <algorithm>

#include "installer-base/atomic_file.hpp"
#include "installer-base/system_error.hpp"
#include "installer-base/win/unique_handle.hpp"

namespace velmor::base {

Status replace_file_atomically(const std::filesystem::path& target, const std::filesystem::path& temporary,
                               std::string_view bytes, bool write_through) {
  {
    // A leftover temporary, or a link planted in its place, is removed (a
    // link itself, never its target) and the file made anew.
    if (!DeleteFileW(temporary.c_str())) {
      // A missing directory passes here too; the create below then reports it.
      const DWORD error = GetLastError();
      if (error != ERROR_FILE_NOT_FOUND && error != ERROR_PATH_NOT_FOUND) return fail(system_error_text(error));
    }
    // CREATE_NEW fails if the name was taken again after the delete, and share mode 0 keeps other
    // handles out while the bytes are written.
    UniqueFile file(CreateFileW(temporary.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                                FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
    if (!file) return fail(last_system_error_text());
    std::size_t done = 0;
    while (done < bytes.size()) {
      DWORD written = 0;
      // WriteFile counts in a DWORD, so each call asks for at most 1 GiB: 2.5 GiB goes out as 1, 1
      // and 0.5 when every write is complete.
      const DWORD want = static_cast<DWORD>(std::min<std::size_t>(bytes.size() - done, 1u << 30));
      if (!WriteFile(file.get(), bytes.data() + done, want, &written, nullptr)) return fail(last_system_error_text());
      done += written;
    }
    if (!FlushFileBuffers(file.get())) return fail(last_system_error_text());
    // Closed by hand because the destructor would drop a close error, and because a handle without
    // delete sharing would block the move.
    if (!file.close()) return fail(last_system_error_text());
  }
  // Without MOVEFILE_COPY_ALLOWED, a move to another volume fails instead of turning into a copy.
  DWORD flags = MOVEFILE_REPLACE_EXISTING;
  if (write_through) flags |= MOVEFILE_WRITE_THROUGH;
  if (!MoveFileExW(temporary.c_str(), target.c_str(), flags)) return fail(last_system_error_text());
  return {};
}

}  // namespace velmor::base
