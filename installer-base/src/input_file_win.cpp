/*
 * Reads files through a Win32 handle that InputFile keeps in handle_ as an integer. open() lets
 * others read, write and delete the file meanwhile; open_locked() lets them only read it and also
 * asks for DELETE access, which rename_to() and delete_on_close() need. seek() sets where the next
 * read() starts.
 */
#include <windows.h>

#include <algorithm>
#include <utility>
#include <vector>

#include "installer-base/file_system.hpp"
#include "installer-base/final_path.hpp"
#include "installer-base/input_file.hpp"
#include "installer-base/system_error.hpp"
#include "installer-base/win/link_check.hpp"
#include "installer-base/win/unique_handle.hpp"

namespace velmor::base {

namespace {
HANDLE native(std::intptr_t h) { return reinterpret_cast<HANDLE>(h); }
}  // namespace

Result<InputFile> InputFile::open(const std::filesystem::path& path) {
  HANDLE h = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                         OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL | FILE_FLAG_SEQUENTIAL_SCAN, nullptr);
  if (h == INVALID_HANDLE_VALUE) return fail(last_system_error_text());
  return InputFile(reinterpret_cast<std::intptr_t>(h));
}

Result<InputFile> InputFile::open_locked(const std::filesystem::path& path) {
  // Sharing is checked both ways, so this also fails while someone has the file open for writing.
  HANDLE h = CreateFileW(path.c_str(), GENERIC_READ | DELETE, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                         FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) return fail(last_system_error_text());
  return InputFile(reinterpret_cast<std::intptr_t>(h));
}

Result<InputFile> InputFile::duplicate() const {
  HANDLE copy = nullptr;
  // Both handles stand for one open file and share its position. FALSE keeps child processes from
  // inheriting the copy.
  if (!DuplicateHandle(GetCurrentProcess(), native(handle_.get()), GetCurrentProcess(), &copy, 0, FALSE,
                       DUPLICATE_SAME_ACCESS)) {
    return fail(last_system_error_text());
  }
  return InputFile(reinterpret_cast<std::intptr_t>(copy));
}

Status InputFile::rename_to(const std::filesystem::path& to) {
  const std::wstring& name = to.native();
  const std::size_t bytes = sizeof(FILE_RENAME_INFO) + (name.size() + 1) * sizeof(wchar_t);
  std::vector<std::uint8_t> buffer(bytes, 0);
  auto* info = reinterpret_cast<FILE_RENAME_INFO*>(buffer.data());
  info->ReplaceIfExists = TRUE;
  info->RootDirectory = nullptr;
  // Counted in bytes without the terminator: `D:\a.txt` has 8 characters and gives 16.
  info->FileNameLength = static_cast<DWORD>(name.size() * sizeof(wchar_t));
  std::copy(name.begin(), name.end(), info->FileName);
  if (!SetFileInformationByHandle(native(handle_.get()), FileRenameInfo, info, static_cast<DWORD>(bytes))) {
    return fail(last_system_error_text());
  }
  return {};
}

Status InputFile::delete_on_close() const {
  FILE_DISPOSITION_INFO info{};
  info.DeleteFile = TRUE;
  // Only marks the file: it goes when the last handle closes, duplicates included.
  if (!SetFileInformationByHandle(native(handle_.get()), FileDispositionInfo, &info, sizeof(info))) {
    return fail(last_system_error_text());
  }
  return {};
}

Result<std::uint64_t> InputFile::length() const {
  LARGE_INTEGER size{};
  if (!GetFileSizeEx(native(handle_.get()), &size)) return fail(last_system_error_text());
  return static_cast<std::uint64_t>(size.QuadPart);
}

Status InputFile::seek(std::uint64_t offset) {
  LARGE_INTEGER to{};
  to.QuadPart = static_cast<LONGLONG>(offset);
  // An offset too large for the signed type is caught before the system call. No system error is
  // set then, so the text below is chosen by testing the offset again.
  if (offset > static_cast<std::uint64_t>(INT64_MAX) ||
      !SetFilePointerEx(native(handle_.get()), to, nullptr, FILE_BEGIN)) {
    return fail(offset > static_cast<std::uint64_t>(INT64_MAX) ? system_error_text(ERROR_NEGATIVE_SEEK)
                                                               : last_system_error_text());
  }
  return {};
}

Result<std::size_t> InputFile::read(std::span<std::uint8_t> buffer) {
  DWORD got = 0;
  // The count must fit a DWORD: without the cap a 4 GiB buffer would ask for 0 bytes and look like
  // the end of the file. read_full() fetches the rest.
  const DWORD want = static_cast<DWORD>(std::min<std::size_t>(buffer.size(), 1u << 30));
  if (!ReadFile(native(handle_.get()), buffer.data(), want, &got, nullptr)) return fail(last_system_error_text());
  return got;
}

}  // namespace velmor::base
