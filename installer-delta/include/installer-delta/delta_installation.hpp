#pragma once
// A delta applied below the held installation directory, in two steps so
// that a kill at any moment leaves every file either the old one or the new
// one. stage() writes each new or patched file beside its target under a
// temporary name, checked against the new manifest as it is written and
// flushed, and touches no target; commit() renames them over their targets.
// Unchanged files are never opened for writing. Obsolete files, the receipt
// and the registration are the installation's, as for any update.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "installer-base/held_directory.hpp"
#include "installer-base/input_file.hpp"
#include "installer-base/output_file.hpp"
#include "installer-base/result.hpp"
#include "installer-delta/delta_format.hpp"

namespace velmor::delta {

// Appended to a target's name for the file staged beside it.
inline constexpr std::string_view kStagedSuffix = ".delta-new";

struct InstallationHooks {
  // A cancel point between files; empty: none.
  std::function<base::Status()> check_cancel;
  // Called before a staged file is renamed over `target` (a payload path):
  // where the running installer's own image must first be moved aside.
  // Empty: nothing.
  std::function<base::Status(std::string_view target)> before_replace;
  // Windows rights the staged files are opened with besides their own.
  std::uint32_t file_access = 0;
  // Called after a staged file has replaced `target`, with the file still
  // open: where what every installed file gets (its access rule) is given.
  std::function<void(std::string_view target, const base::OutputFile& file)> replaced = {};
};

class DeltaInstallation {
 public:
  // `delta` was read through `delta_file`; both, and `root`, must outlive
  // this object.
  DeltaInstallation(const Delta& delta, base::InputFile& delta_file, const base::HeldDirectory& root,
                    InstallationHooks hooks);
  // Staged files not renamed yet are removed.
  ~DeltaInstallation();
  DeltaInstallation(const DeltaInstallation&) = delete;
  DeltaInstallation& operator=(const DeltaInstallation&) = delete;

  // What stage() writes, in bytes: the sizes of the files it makes.
  std::uint64_t bytes_to_write() const;

  // Each base file mapped through a handle below `root` (a link or anything
  // but a regular file refused) and checked again as it is read; the made
  // bytes checked against the manifest, flushed, kept open. `progress` gets
  // the bytes written so far. On failure what was staged is removed and
  // every target is as it was.
  base::Status stage(const std::function<base::Status(std::uint64_t written)>& progress);

  // Renames every staged file over its target through the staged file's
  // own handle, in manifest order. A failure stops there: the files renamed
  // already are new, the others old.
  base::Status commit();

  // How many files stage() has staged (and commit() has not yet replaced).
  std::size_t staged_files() const { return staged_.size(); }

  // Whether any target has been replaced: only before that can the caller
  // still take the full package as if nothing had happened.
  bool replaced_any() const { return replaced_ > 0; }

 private:
  struct Staged {
    std::string target;
    std::string temporary;
    base::OutputFile file;
    bool replaced = false;
  };
  base::Status stage_one(const Record& record, const std::function<base::Status(std::uint64_t)>& written);
  void discard_staged();

  const Delta& delta_;
  base::InputFile& delta_file_;
  const base::HeldDirectory& root_;
  InstallationHooks hooks_;
  std::vector<Staged> staged_;
  std::size_t replaced_ = 0;
};

}  // namespace velmor::delta
