#pragma once
// Who may do what in the installation directory: the administrator's, after
// the model of Program Files, with write access for users only in the
// directories the client writes at run time. The descriptors as SDDL text
// are portable; the owner of the converted descriptors is Windows only.

#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <string_view>

#include "installer-base/reparse_answer.hpp"
#include "installer-base/result.hpp"

namespace velmor::platform {

// Owner Administrators; a protected list, inherited by everything below:
// SYSTEM and Administrators full control; Users and the two application
// package groups read and execute (0x1200a9).
std::string_view installation_directory_sddl();

// A directory of the configuration's owned runtime directories, made inside
// the installation directory. Owner Administrators; a protected list:
// SYSTEM and Administrators full control, inherited; Users may list it and
// add files to it (no subdirectories, no deleting what others made, nothing
// on the directory's own list or owner); a file a user made is theirs to
// read, write and delete, but never to execute or to give to anyone else
// (OWNER RIGHTS replaces the owner's implicit right to change its list).
std::string_view runtime_directory_sddl();

// What the walk that resets an existing installation does with an entry it
// listed (as a directory or not) once it has opened it as itself and asked
// the handle: a link is left as it is and not entered; anything else is
// given its list, and a directory walked in turn. An entry whose kind is not
// the one listed was swapped meanwhile: "replaced while it was read".
enum class ResetStep : std::uint8_t { LeaveLink, File, Directory };
base::Result<ResetStep> reset_step(bool listed_directory, const base::EntryAnswer& opened);

#ifdef _WIN32
// The two descriptors converted once, for NtCreateFile's OBJECT_ATTRIBUTES
// when a directory is made, and for bringing an existing one to its list.
class InstallationSecurity {
 public:
  // Fails with "installation access list: " + the system's text.
  static base::Result<InstallationSecurity> create();

  InstallationSecurity(InstallationSecurity&&) noexcept;
  InstallationSecurity& operator=(InstallationSecurity&&) noexcept;
  ~InstallationSecurity();

  // Self-relative SECURITY_DESCRIPTORs owned by this object; valid while it
  // lives. The caller must not free them.
  const void* installation_directory() const;
  const void* runtime_directory() const;

  // Sets the owner and the protected list of the installation directory on
  // `directory_handle` (a HANDLE to the directory itself, opened without
  // following a link, with WRITE_DAC, WRITE_OWNER and READ_CONTROL). Only
  // that one object is changed; nothing below it is walked or opened.
  // Errors: the system's text.
  base::Status apply_to(std::intptr_t directory_handle) const;
  // Whether `directory_handle` (READ_CONTROL) has the installation
  // directory's owner and protected list already. Always true where the file
  // system keeps no security (Wine): there is nothing to bring to it.
  // Errors: the system's text.
  base::Result<bool> is_applied(std::intptr_t directory_handle) const;
  // The same with the runtime directory's descriptor.
  base::Status apply_runtime_to(std::intptr_t directory_handle) const;

  // Whether `directory_handle` (READ_CONTROL) is owned by Administrators or
  // SYSTEM, as every directory the installer makes is: one that appeared
  // between the survey and its opening is someone else's. Always true where
  // the file system keeps no owner (Wine). Errors: the system's text.
  static base::Result<bool> made_by_administrators(std::intptr_t directory_handle);

  // Resets what lies below a directory whose list was just set: each entry
  // of `directory_handle` (FILE_LIST_DIRECTORY) is opened relative to it as
  // itself (a link is never followed), given owner Administrators and
  // exactly the entries it inherits from its parent (explicit and protected
  // lists dropped), and directories are walked in turn. A link is left as it
  // is and not entered, and `skipped` hears its name. Entries named in
  // `runtime_names` at the top get the runtime descriptor instead, and what
  // lies in them keeps its owner. Errors: "<relative path>: " + the system's
  // text; the walk stops at the first.
  base::Status reset_below(std::intptr_t directory_handle, std::span<const std::string> runtime_names,
                           const std::function<void(std::string_view relative_path)>& skipped) const;

 private:
  struct Descriptors;
  explicit InstallationSecurity(std::unique_ptr<Descriptors> descriptors);
  std::unique_ptr<Descriptors> d_;
};
#endif

}  // namespace velmor::platform
