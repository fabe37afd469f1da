#pragma once
// A directory of the elevated installer's own inside one that unelevated code
// can write (the user's temporary directory). It is made so that only SYSTEM
// and Administrators may change it (the signed-in user may read it), owned by
// Administrators, and held open without delete sharing, so that nobody can
// swap it for a link while it is used. Every file below it is created,
// opened, renamed and deleted relative to that open directory, never through
// a path, and a link there is never followed.

#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "installer-base/input_file.hpp"
#include "installer-base/output_file.hpp"
#include "installer-base/result.hpp"

namespace velmor::base {

class PrivateDirectory {
 public:
  using Note = std::function<void(std::string_view line)>;

  // Opens `path` (its parents are created), making it when it is absent.
  // Anything of that name that is not a directory, is a link, has another
  // owner or grants anyone else the right to change it is moved aside to
  // "<name>.untrusted" (a link or an empty directory is removed) and the
  // directory made anew; `note` hears why in one line. The copy an earlier
  // run left there is removed first, through handles and never following a
  // link; when it cannot be, the new copy gets a name of its own
  // ("<name>.<random>.untrusted") and `note` hears why. Errors: the system's
  // text.
  static Result<PrivateDirectory> open(const std::filesystem::path& path, const Note& note = {});

  // Like open, and the directory held must lie on a local fixed drive
  // (volume_kind.hpp); otherwise "<path> is not on a local fixed drive:
  // <reason>", and nothing is set aside for it.
  static Result<PrivateDirectory> open_local(const std::filesystem::path& path, const Note& note = {});

  PrivateDirectory(PrivateDirectory&& other) noexcept;
  PrivateDirectory& operator=(PrivateDirectory&& other) noexcept;
  PrivateDirectory(const PrivateDirectory&) = delete;
  PrivateDirectory& operator=(const PrivateDirectory&) = delete;
  ~PrivateDirectory();

  // The path it was opened by: for messages only, never to act on.
  const std::filesystem::path& path() const { return path_; }

  // `name` below is one component: no separator, not "." or "..".

  // A new file, created only when nothing of that name exists (not even a
  // link), opened for reading and writing with no sharing; see
  // OutputFile::flush_into_input and InputFile::rename_to / rename_into.
  std::expected<OutputFile, OutputFile::Failure> create_new(std::string_view name) const;

  // An existing regular file with exactly one name, opened like
  // InputFile::open_locked; nullopt when nothing of that name exists. A link,
  // a directory or a file with more names fails with
  // "<path> is not a regular file with one name".
  Result<std::optional<InputFile>> open_locked(std::string_view name) const;

  // Deletes the file or link at `name`, a link itself and never its target;
  // a directory there is refused with the system's text. True when something
  // was there.
  Result<bool> remove(std::string_view name) const;

  // Renames the open `file` to `name` in this directory, replacing a file (or
  // link) of that name. `file` must carry delete access (open_locked,
  // create_new).
  Status rename_into(const InputFile& file, std::string_view name) const;
  // The same for an open file of another owner (a HANDLE with delete access
  // on Windows, a descriptor elsewhere; not closed here).
  Status rename_handle_into(std::intptr_t file, std::string_view name) const;

  // Appends `bytes` with one write to `name` (created when absent, shared for
  // reading, writing and deleting), which must be a regular file with one
  // name.
  Status append(std::string_view name, std::string_view bytes) const;

  // Why the held directory does not lie on a local fixed drive, asked of its
  // handle; nothing when it does. The system's text when it cannot be asked.
  Result<std::optional<std::string>> nonlocal_reason() const;

  // The HANDLE on Windows, the descriptor elsewhere; owned by this object.
  std::intptr_t native_handle() const { return handle_; }

 private:
  PrivateDirectory(std::intptr_t handle, std::filesystem::path path) : handle_(handle), path_(std::move(path)) {}
  void close();

  std::intptr_t handle_;
  std::filesystem::path path_;
};

// The descriptor a private directory is made with, as SDDL text: owner
// Administrators and a protected list inherited by what is made inside,
// SYSTEM and Administrators full control, `user_sid` (the signed-in user, as
// "S-1-5-21-...") read and execute, to open the log a failure report names.
std::string private_directory_sddl(std::string_view user_sid);

}  // namespace velmor::base
