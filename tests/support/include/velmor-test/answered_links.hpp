#pragma once
// Links the system is made to report: while an AnsweredLinks lives, every
// handle whose name starts with "planted" answers as a link (a junction for
// a directory, a symbolic link for a file) although it is a real file or
// directory. What Wine never makes, so that the Windows code's reaction to a
// link can be seen there too.

#ifdef _WIN32
#include <windows.h>

#include <string_view>
#include <vector>

#include "installer-base/win/link_check.hpp"

namespace velmor::test_support {

inline constexpr std::uint32_t kMountPointTag = 0xA0000003;
inline constexpr std::uint32_t kSymlinkTag = 0xA000000C;

inline base::Result<base::EntryAnswer> answer_planted_as_link(HANDLE file, base::Result<base::EntryAnswer> system) {
  if (!system) return system;
  std::vector<std::uint8_t> buffer(sizeof(FILE_NAME_INFO) + 64 * 1024);
  auto* info = reinterpret_cast<FILE_NAME_INFO*>(buffer.data());
  if (!GetFileInformationByHandleEx(file, FileNameInfo, info, static_cast<DWORD>(buffer.size()))) return system;
  std::wstring_view name(info->FileName, info->FileNameLength / sizeof(wchar_t));
  if (const auto slash = name.find_last_of(L"\\/"); slash != std::wstring_view::npos) name.remove_prefix(slash + 1);
  if (!name.starts_with(L"planted")) return system;
  const bool directory = (system->attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
  return base::EntryAnswer{system->attributes | FILE_ATTRIBUTE_REPARSE_POINT, directory ? kMountPointTag : kSymlinkTag};
}

class AnsweredLinks {
 public:
  AnsweredLinks() { base::override_answers_for_testing(&answer_planted_as_link); }
  ~AnsweredLinks() { base::override_answers_for_testing(nullptr); }
  AnsweredLinks(const AnsweredLinks&) = delete;
  AnsweredLinks& operator=(const AnsweredLinks&) = delete;
};

}  // namespace velmor::test_support
#endif
