/*
 * Offers the same three link helpers on each platform, all taking the link first and the target
 * second and sharing no state. Windows uses Win32 calls and writes a junction's reparse data by
 * hand; elsewhere std::filesystem does the work and a directory symlink stands in for the
 * junction.
 */
#pragma once
// Links planted the way an attacker would plant them: junctions and symbolic
// links to directories and files, and second names of a file. Each returns
// false where the system refuses (a test then skips that case).

#ifdef _WIN32
#include <windows.h>

#include <winioctl.h>

#include "installer-base/win/unique_handle.hpp"
#endif

#include <algorithm>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

namespace velmor::test_support {

#ifdef _WIN32
// Mount-point reparse data, as mklink /J makes it.
inline bool make_junction(const std::filesystem::path& link, const std::filesystem::path& target) {
  // A junction is an empty directory carrying reparse data, so the directory comes first; an
  // existing name fails here and is left alone.
  if (!CreateDirectoryW(link.c_str(), nullptr)) return false;
  // Backup semantics are required to open a directory at all; the reparse flag opens the directory
  // itself and not what it points to.
  base::UniqueFile h(CreateFileW(link.c_str(), GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                                 FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
  if (!h) return false;
  const std::wstring substitute = L"\\??\\" + std::filesystem::absolute(target).wstring();
  const std::wstring print = std::filesystem::absolute(target).wstring();
  // Zero-filled, which supplies the terminator after each name.
  std::vector<BYTE> buffer(16 + (substitute.size() + print.size() + 2) * sizeof(wchar_t) + 8);
  auto* header = reinterpret_cast<DWORD*>(buffer.data());
  auto* words = reinterpret_cast<USHORT*>(buffer.data());
  header[0] = IO_REPARSE_TAG_MOUNT_POINT;
  const USHORT sub_bytes = static_cast<USHORT>(substitute.size() * sizeof(wchar_t));
  const USHORT print_bytes = static_cast<USHORT>(print.size() * sizeof(wchar_t));
  words[4] = 0;                                   // substitute name offset
  words[5] = sub_bytes;                           // substitute name length
  words[6] = static_cast<USHORT>(sub_bytes + 2);  // print name offset
  words[7] = print_bytes;                         // print name length
  auto* path_buffer = reinterpret_cast<wchar_t*>(buffer.data() + 16);
  std::copy(substitute.begin(), substitute.end(), path_buffer);
  std::copy(print.begin(), print.end(), path_buffer + substitute.size() + 1);
  // Counts the four name fields and both terminated names, but not the 8-byte header. For C:\t the
  // names take 16 and 8 bytes, giving 36 here and 44 sent.
  const DWORD data_length = 8 + sub_bytes + 2 + print_bytes + 2;
  words[2] = static_cast<USHORT>(data_length);  // ReparseDataLength
  DWORD returned = 0;
  const BOOL ok =
      DeviceIoControl(h.get(), FSCTL_SET_REPARSE_POINT, buffer.data(), 8 + data_length, nullptr, 0, &returned, nullptr);
  // Opened without sharing, so the handle must be closed before the directory can be removed.
  h.reset();
  if (!ok) RemoveDirectoryW(link.c_str());
  return ok != 0;
}

inline bool make_file_symlink(const std::filesystem::path& link, const std::filesystem::path& target) {
  // Without the directory flag this makes a file link; the flag given lets Developer Mode create
  // it unelevated.
  return CreateSymbolicLinkW(link.c_str(), target.c_str(), SYMBOLIC_LINK_FLAG_ALLOW_UNPRIVILEGED_CREATE) != 0;
}

inline bool make_hard_link(const std::filesystem::path& link, const std::filesystem::path& target) {
  return CreateHardLinkW(link.c_str(), target.c_str(), nullptr) != 0;
}
#else
inline bool make_junction(const std::filesystem::path& link, const std::filesystem::path& target) {
  std::error_code ec;
  // The standard library takes the target first, the reverse of this helper.
  std::filesystem::create_directory_symlink(target, link, ec);
  return !ec;
}

inline bool make_file_symlink(const std::filesystem::path& link, const std::filesystem::path& target) {
  std::error_code ec;
  std::filesystem::create_symlink(target, link, ec);
  return !ec;
}

inline bool make_hard_link(const std::filesystem::path& link, const std::filesystem::path& target) {
  std::error_code ec;
  std::filesystem::create_hard_link(target, link, ec);
  return !ec;
}
#endif

}  // namespace velmor::test_support
