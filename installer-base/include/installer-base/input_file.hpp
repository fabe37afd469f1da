#pragma once
// A file opened for reading, with explicit positioning. Errors are the
// system's texts ("... (os error N)"). Closed on destruction.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <span>

#include "installer-base/native_handle.hpp"
#include "installer-base/result.hpp"

namespace velmor::base {

class InputFile {
 public:
  // Shares read, write and delete access with other openers.
  static Result<InputFile> open(const std::filesystem::path& path);
  // Shares reading only: while it is open nobody else can write, rename or
  // delete the file, so what was verified through it stays what is read.
  // On Windows it also carries delete access, so that its owner can move the
  // file aside through it (rename_to).
  static Result<InputFile> open_locked(const std::filesystem::path& path);

  // Another handle to the same open file; both share one position.
  Result<InputFile> duplicate() const;
  // Renames the open file itself, whatever its path names meanwhile,
  // replacing a file (or link) at `to`. Needs a file from open_locked on
  // Windows.
  Status rename_to(const std::filesystem::path& to);
  // Deletes the open file itself, whatever its path names meanwhile: on
  // Windows it goes once its last handle is closed (a file from open_locked
  // or a readable output file), elsewhere at once.
  Status delete_on_close() const;
  // The HANDLE on Windows, the descriptor elsewhere; owned by this object.
  std::intptr_t native_handle() const { return handle_.get(); }

  // Out of line: inlined, GCC 12 takes the moved-from -1 for a pointer
  // freed beside it (-Wfree-nonheap-object).
  InputFile(InputFile&& other) noexcept;
  InputFile& operator=(InputFile&& other) noexcept;
  ~InputFile();
  InputFile(const InputFile&) = delete;
  InputFile& operator=(const InputFile&) = delete;

  Result<std::uint64_t> length() const;
  Status seek(std::uint64_t offset);
  // Reads up to buffer.size() bytes; 0 means the end of the file.
  Result<std::size_t> read(std::span<std::uint8_t> buffer);
  // Reads until `buffer` is full or the file ends; returns the count read.
  Result<std::size_t> read_full(std::span<std::uint8_t> buffer);

 private:
  friend class OutputFile;
  friend class PrivateDirectory;
  friend class HeldDirectory;
  explicit InputFile(std::intptr_t handle) : handle_(handle) {}
  void close() { handle_.reset(); }
  NativeHandle handle_;
};

}  // namespace velmor::base
