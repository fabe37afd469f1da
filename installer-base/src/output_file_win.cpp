/*
 * Opens a file exclusively, refuses links, empties it, and then writes, flushes, deletes or hands
 * it on through that one handle. The create functions choose the access rights and leave the rest
 * to open_for_writing. flush_and_close, discard and flush_into_input first move the handle into a
 * local UniqueFile, which closes it on an early return, so the object is spent even when they
 * fail.
 */
#include <windows.h>

#include <algorithm>
#include <utility>

#include "installer-base/file_system.hpp"
#include "installer-base/final_path.hpp"
#include "installer-base/output_file.hpp"
#include "installer-base/system_error.hpp"
#include "installer-base/win/link_check.hpp"
#include "installer-base/win/unique_handle.hpp"

namespace velmor::base {

namespace {
HANDLE native(std::intptr_t h) { return reinterpret_cast<HANDLE>(h); }
}  // namespace

std::expected<OutputFile, OutputFile::Failure> OutputFile::create(const std::filesystem::path& path,
                                                                  std::uint32_t extra_access) {
  // DELETE is asked for at the open because discard() later marks the file for deletion through
  // this same handle.
  return open_for_writing(path, GENERIC_WRITE | DELETE | extra_access);
}

std::expected<OutputFile, OutputFile::Failure> OutputFile::create_new(const std::filesystem::path& path,
                                                                      std::uint32_t extra_access) {
  return open_for_writing(path, GENERIC_WRITE | DELETE | extra_access, true);
}

std::expected<OutputFile, OutputFile::Failure> OutputFile::create_readable(const std::filesystem::path& path) {
  return open_for_writing(path, GENERIC_READ | GENERIC_WRITE | DELETE);
}

// Share mode 0 keeps others from opening the file for reading or writing while this handle lives,
// and a file already open that way elsewhere fails as Sharing. With new_only an existing file
// gives ERROR_FILE_EXISTS, which counts as Other.
std::expected<OutputFile, OutputFile::Failure> OutputFile::open_for_writing(const std::filesystem::path& path,
                                                                            std::uint32_t access, bool new_only) {
  // Opened without truncating: nothing changes until the file is known to be
  // the one meant.
  UniqueFile file(CreateFileW(path.c_str(), access, 0, nullptr, new_only ? CREATE_NEW : OPEN_ALWAYS,
                              FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
  // OPEN_ALWAYS succeeds for old and new files alike and tells them apart only by the last error,
  // so it must be read before another call changes it.
  const bool existed = GetLastError() == ERROR_ALREADY_EXISTS;
  if (!file) {
    const DWORD error = GetLastError();
    const auto kind = error == ERROR_SHARING_VIOLATION ? OpenFailure::Sharing
                      : error == ERROR_LOCK_VIOLATION  ? OpenFailure::Lock
                      : error == ERROR_ACCESS_DENIED   ? OpenFailure::AccessDenied
                                                       : OpenFailure::Other;
    return std::unexpected(Failure{kind, system_error_text(error)});
  }
  // The open did not follow a reparse point, so a link shows up here as itself. This has to
  // precede SetEndOfFile, which would otherwise act on an entry not yet checked.
  const auto link = is_link(file.get());
  if (!link) return std::unexpected(Failure{OpenFailure::Other, link.error()});
  if (*link) return std::unexpected(Failure{OpenFailure::Link, link_refused_text(path)});
  // A file this open created is empty already.
  if (existed && !SetEndOfFile(file.get()))
    return std::unexpected(Failure{OpenFailure::Other, last_system_error_text()});
  return OutputFile(reinterpret_cast<std::intptr_t>(file.release()));
}

Status OutputFile::write(std::span<const std::uint8_t> bytes) {
  while (!bytes.empty()) {
    DWORD written = 0;
    // WriteFile counts in a DWORD, so large spans go in pieces of at most 1 GiB: 2.5 GiB takes
    // pieces of 1, 1 and 0.5.
    const DWORD want = static_cast<DWORD>(std::min<std::size_t>(bytes.size(), 1u << 30));
    if (!WriteFile(native(handle_.get()), bytes.data(), want, &written, nullptr)) return fail(last_system_error_text());
    bytes = bytes.subspan(written);
  }
  return {};
}

Status OutputFile::flush() {
  if (!FlushFileBuffers(native(handle_.get()))) return fail(last_system_error_text());
  return {};
}

Status OutputFile::flush_and_close() {
  UniqueFile file(native(handle_.release()));
  const bool flushed = FlushFileBuffers(file.get()) != 0;
  // The error text is fetched before close() can replace the last error.
  const auto error = flushed ? std::string() : last_system_error_text();
  const bool closed = file.close();
  if (!flushed) return fail(error);
  if (!closed) return fail(last_system_error_text());
  return {};
}

Status OutputFile::discard() {
  UniqueFile file(native(handle_.release()));
  FILE_DISPOSITION_INFO disposition{TRUE};
  if (!SetFileInformationByHandle(file.get(), FileDispositionInfo, &disposition, sizeof(disposition))) {
    return fail(last_system_error_text());
  }
  // The disposition only marks the file; it goes when the handle closes, so success is reported
  // after that.
  if (!file.close()) return fail(last_system_error_text());
  return {};
}

Result<InputFile> OutputFile::flush_into_input() {
  UniqueFile file(native(handle_.release()));
  if (!FlushFileBuffers(file.get())) return fail(last_system_error_text());
  // The reader inherits this handle and its position, which stands after the last byte written. It
  // also inherits the access rights, so the file must have been opened with GENERIC_READ.
  LARGE_INTEGER start{};
  if (!SetFilePointerEx(file.get(), start, nullptr, FILE_BEGIN)) return fail(last_system_error_text());
  return InputFile(reinterpret_cast<std::intptr_t>(file.release()));
}

std::filesystem::path current_executable_path() {
  std::wstring buffer(MAX_PATH, L'\0');
  while (true) {
    const DWORD n = GetModuleFileNameW(nullptr, buffer.data(), static_cast<DWORD>(buffer.size()));
    if (n == 0) return {};
    // A path that does not fit is cut and n equals the buffer size. With 260 characters, n = 259
    // is a complete path, while n = 260 leads to another try with 520.
    if (n < buffer.size()) return std::filesystem::path(buffer.substr(0, n));
    buffer.resize(buffer.size() * 2);
  }
}

std::uint32_t current_process_id() { return GetCurrentProcessId(); }

}  // namespace velmor::base
