#pragma once
// A directory the elevated installer works in (the installation directory),
// opened once without following a link and held without delete sharing, so
// that nobody can rename it away and put a link in its place while it is
// used. Everything below it is reached relative to held handles, one
// component at a time, never through a link: a directory found to be a link
// is refused, and a directory once opened stays the one opened, since it too
// is held until this object goes.
//
// `relative` paths below are payload-style: components separated by '/' or
// '\', each a plain name (not empty, not "." or "..", no colon); anything
// else is refused. The empty path is the directory itself.

#include <cstdint>
#include <expected>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "installer-base/file_status.hpp"
#include "installer-base/input_file.hpp"
#include "installer-base/output_file.hpp"
#include "installer-base/result.hpp"

namespace velmor::base {

class HeldDirectory {
 public:
  // A Windows SECURITY_DESCRIPTOR for directories this object makes, or null
  // for the inherited one; ignored elsewhere. Not owned.
  using Descriptor = const void*;

  // Opens `path`, making it and its missing ancestors (each made one with
  // `made`; what is made below it later inherits) when absent. The existing
  // ancestors are reached by path: where they lead is the machine's layout.
  // The directory itself is opened without following a link: a link there
  // fails with link_refused_text, a file with "<path> is not a directory".
  static Result<HeldDirectory> open(const std::filesystem::path& path, Descriptor made = nullptr);
  // The same for an existing directory only: nullopt when nothing is there.
  static Result<std::optional<HeldDirectory>> open_existing(const std::filesystem::path& path);

  // A volume's root ("D:\", "/"), which is no link and has no parent to
  // be reached from: nullopt when there is no such volume.
  static Result<std::optional<HeldDirectory>> open_root(const std::filesystem::path& root);

  HeldDirectory(HeldDirectory&& other) noexcept;
  HeldDirectory& operator=(HeldDirectory&& other) noexcept;
  HeldDirectory(const HeldDirectory&) = delete;
  HeldDirectory& operator=(const HeldDirectory&) = delete;
  ~HeldDirectory();

  // The path it was opened by: for messages only, never to act on.
  const std::filesystem::path& path() const;
  // `relative` joined to path(), for messages.
  std::filesystem::path shown(std::string_view relative) const;
  // The directory's own HANDLE (descriptor elsewhere); owned by this object.
  std::intptr_t native_handle() const;

  // The held handle of the directory `relative`, made where missing when
  // `create`: with `made`, else with what it inherits from its parent. A
  // link on the way fails with link_refused_text of that component; nothing
  // is made through it. Missing without `create`: nullopt. Safe from several
  // threads.
  Result<std::optional<std::intptr_t>> directory(std::string_view relative, bool create,
                                                 Descriptor made = nullptr) const;

  // What `relative` names, a final link not followed; Missing also when a
  // directory on the way is missing. A link on the way fails as above.
  Result<FileStatus> status(std::string_view relative) const;

  // Opens `relative` for writing as OutputFile::create does (created when
  // absent, else truncated once known to be a regular file), in a directory
  // that must exist (directory() with `create`). `new_only`: fails when
  // anything is there. `extra_access` adds Windows rights.
  std::expected<OutputFile, OutputFile::Failure> create_file(std::string_view relative, bool new_only,
                                                             std::uint32_t extra_access = 0) const;

  // Opens the existing regular file `relative` for reading (shared for
  // reading, writing and deleting). A link fails with link_refused_text.
  Result<InputFile> open_input(std::string_view relative, std::uint32_t extra_access = 0) const;
  // The same, nullopt when nothing is there (or a directory on the way is
  // missing): one open where a status query and an open would take two.
  Result<std::optional<InputFile>> find_input(std::string_view relative, std::uint32_t extra_access = 0) const;
  // The same for an existing file or directory, for the rights in
  // `access` alone (reading its access list, say): a link fails as above.
  Result<InputFile> open_entry(std::string_view relative, std::uint32_t access) const;

  // Deletes the regular file `relative`; false when nothing is there. A link
  // or a directory there is left alone and refused ("<path> is not a regular
  // file").
  Result<bool> remove_file(std::string_view relative) const;
  // Deletes the directory `relative` when it is empty and not a link; false
  // when it is not empty or is missing.
  Result<bool> remove_empty_directory(std::string_view relative) const;

  // Deletes `relative` with everything below it, each entry opened relative
  // to the directory that holds it and never followed: a link there (or on
  // the way down) goes itself, its target untouched. Held handles below it
  // are given up first. A missing `relative` is fine. Errors as
  // detail::remove_tree's: the system's text, or "<name> is too large to
  // remove".
  Status remove_tree(std::string_view relative) const;

  // Renames the open file `file` (opened with delete access) to `relative`,
  // whose directory must exist; `replace` replaces a file (never a
  // directory) of that name.
  Status rename_into(std::intptr_t file, std::string_view relative, bool replace) const;

  // Replaces `target` atomically: the bytes go to `temporary` (a leftover
  // there is truncated; a link there is refused), are flushed to disk, and
  // the file is renamed over `target` through its handle. A crash leaves the
  // old file or the new one, never a mix.
  Status replace_file(std::string_view target, std::string_view temporary, std::string_view bytes) const;

  // The names in the directory `relative`, without "." and "..".
  Result<std::vector<std::string>> names(std::string_view relative = {}) const;

  struct State;

 private:
  explicit HeldDirectory(std::unique_ptr<State> state);
  // The held directory that holds `relative`'s last component (nullopt when
  // one on the way is missing), and that component.
  struct Parent {
    std::optional<std::intptr_t> directory;
    std::string_view name;
  };
  Result<Parent> parent(std::string_view relative, bool create) const;
  // open_input and open_entry: `relative` for `access`, a link refused.
  // nullopt: nothing there.
  Result<std::optional<InputFile>> open_as_itself(std::string_view relative, std::uint32_t access,
                                                  bool file_only) const;
  std::unique_ptr<State> state_;
};

// The components of a relative path as HeldDirectory takes it, or the text
// "path is not a plain relative path: " + relative.
Result<std::vector<std::string_view>> held_components(std::string_view relative);

}  // namespace velmor::base
