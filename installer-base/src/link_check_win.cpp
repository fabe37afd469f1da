#include <windows.h>

#include "installer-base/system_error.hpp"
#include "installer-base/win/link_check.hpp"

namespace velmor::base {

Result<bool> is_link(HANDLE file) {
  FILE_ATTRIBUTE_TAG_INFO tag{};
  if (GetFileInformationByHandleEx(file, FileAttributeTagInfo, &tag, sizeof(tag))) {
    return (tag.FileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0 && IsReparseTagNameSurrogate(tag.ReparseTag);
  }
  // Some file systems answer no tag query: a reparse point of unknown kind
  // counts as a link.
  BY_HANDLE_FILE_INFORMATION info{};
  if (!GetFileInformationByHandle(file, &info)) return fail(last_system_error_text());
  return (info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
}

}  // namespace velmor::base
