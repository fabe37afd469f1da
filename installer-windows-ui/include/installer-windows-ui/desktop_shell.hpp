#pragma once
// Programs and web pages started for the signed-in user. The installer runs
// with the administrator's token, which whatever it starts itself inherits:
// only the desktop shell, running with the user's own token, starts them,
// and without a shell nothing is started.

#include <filesystem>
#include <string_view>

#include "installer-base/result.hpp"

namespace velmor::ui {

// What the shell is asked to open with its "open" verb.
struct ShellTarget {
  std::filesystem::path file;       // a program or a web address
  std::filesystem::path directory;  // the program's working directory; empty for an address
  bool operator==(const ShellTarget&) const = default;
};

class DesktopShell {
 public:
  virtual ~DesktopShell() = default;
  // Finds the shell of the signed-in user's desktop; fails with the reason
  // when none answers.
  virtual base::Status reach() = 0;
  // After a successful reach(): hands `target` to that shell without waiting
  // for what it starts.
  virtual base::Status open(const ShellTarget& target) = 0;
};

// `program` with no arguments, in its own folder. Fails when the shell does
// not answer or cannot start it.
base::Status start_program(DesktopShell& shell, const std::filesystem::path& program);

// Only an address that is_openable_https_address accepts; fails as
// start_program does.
base::Status open_https_address(DesktopShell& shell, std::string_view address);

#ifdef _WIN32
// The same through the shell of this session's desktop.
base::Status start_program(const std::filesystem::path& program);
base::Status open_https_address(std::string_view address);
#endif

}  // namespace velmor::ui
