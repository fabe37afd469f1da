#pragma once
// A file opened for writing from its start (created or truncated), with the
// reason an open failed classified the way waiting callers need it.

#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <span>
#include <string>

#include "installer-base/input_file.hpp"
#include "installer-base/native_handle.hpp"
#include "installer-base/result.hpp"

namespace velmor::base {

enum class OpenFailure {
  Sharing,       // another handle denies sharing (Win32 error 32)
  Lock,          // a byte-range lock (33)
  AccessDenied,  // (5), also a read-only file
  Link,          // the path is a link
  Other,
};

class OutputFile {
 public:
  struct Failure {
    OpenFailure kind;
    std::string text;  // the system's text
  };
  // Exclusive access on Windows: no other handle may read or write meanwhile.
  // A link at `path` is never followed. Acts by path: only for places no
  // unelevated process can change (a file below a user-writable directory is
  // made through HeldDirectory or PrivateDirectory instead). `extra_access`
  // adds Windows access rights to the open file (ignored elsewhere).
  static std::expected<OutputFile, Failure> create(const std::filesystem::path& path, std::uint32_t extra_access = 0);
  // The same for a file that is not there yet: one that is fails.
  static std::expected<OutputFile, Failure> create_new(const std::filesystem::path& path,
                                                       std::uint32_t extra_access = 0);
  // The same, and also readable (on Windows also renamable through the
  // handle), so that what was written can be read back through this very
  // open file: see flush_into_input.
  static std::expected<OutputFile, Failure> create_readable(const std::filesystem::path& path);

  // Out of line: inlined, GCC 12 takes the moved-from -1 for a pointer
  // freed beside it (-Wfree-nonheap-object).
  OutputFile(OutputFile&& other) noexcept;
  OutputFile& operator=(OutputFile&& other) noexcept;
  ~OutputFile();
  OutputFile(const OutputFile&) = delete;

  Status write(std::span<const std::uint8_t> bytes);
  // Flushes what was written to disk; the file stays open.
  Status flush();
  // Flushes to disk and closes; the file is closed even when the flush fails.
  Status flush_and_close();
  // Removes the file, through this open file on Windows, and closes it: what
  // was written proved wrong and must not stay where it could be taken for
  // good.
  Status discard();
  // Flushes to disk and hands the open file over for reading, positioned at
  // its start; nobody else can have opened it for writing meanwhile. Needs
  // a file opened for reading too (create_readable, PrivateDirectory's
  // create_new). The file is closed when this fails.
  Result<InputFile> flush_into_input();

  // The HANDLE on Windows, the descriptor elsewhere; owned by this object.
  std::intptr_t native_handle() const { return handle_.get(); }

 private:
  friend class PrivateDirectory;
  friend class HeldDirectory;
  explicit OutputFile(std::intptr_t handle) : handle_(handle) {}
  static std::expected<OutputFile, Failure> open_for_writing(const std::filesystem::path& path, std::uint32_t access,
                                                             bool new_only = false);
  void close() { handle_.reset(); }
  NativeHandle handle_;
};

// The running program's own file.
std::filesystem::path current_executable_path();

std::uint32_t current_process_id();

}  // namespace velmor::base
