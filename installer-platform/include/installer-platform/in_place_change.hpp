#pragma once
// A payload that changes the installation where it lies instead of bringing
// every file (a delta): made by the caller, which knows its form, and
// applied by the installation below the directory it holds, between
// stopping the client and removing obsolete files.

#include <cstdint>
#include <functional>
#include <string_view>

#include "installer-base/held_directory.hpp"
#include "installer-base/output_file.hpp"
#include "installer-base/result.hpp"

namespace velmor::platform {

// Appended to a target's name for the new file written beside it before it
// is renamed over the target. A full installation of an update removes what
// a killed change left under such names.
inline constexpr std::string_view kStagedSuffix = ".delta-new";

struct ChangeHooks {
  // A cancel point; its error ends the change before anything is replaced.
  std::function<base::Status()> check_cancel;
  // Before a file is replaced at `target` (a payload path): the running
  // installer's own image is moved aside there, which Windows cannot replace.
  std::function<base::Status(std::string_view target)> before_replace;
  // Windows rights every written file is opened with besides its own.
  std::uint32_t file_access = 0;
  // After a written file has replaced `target` (a payload path), still open.
  std::function<void(std::string_view target, const base::OutputFile& file)> replaced = {};
  // The installation's log; may be empty.
  std::function<void(std::string_view line)> log = {};
};

class InPlaceChange {
 public:
  virtual ~InPlaceChange() = default;
  // What apply() writes, in bytes.
  virtual std::uint64_t bytes_to_write() const = 0;
  // Brings the files below `root` to the request's manifest; `written` gets
  // the bytes written so far, and its error ends the change.
  virtual base::Status apply(const base::HeldDirectory& root, const ChangeHooks& hooks,
                             const std::function<base::Status(std::uint64_t written)>& written) = 0;
  // Whether apply() has replaced any file: a failure before that left the
  // installation as it was, and the full package can still be taken.
  virtual bool replaced_any() const = 0;
};

}  // namespace velmor::platform
