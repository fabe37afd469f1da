#pragma once
// The command line and the executable's file name, parsed into the options
// of one run. Parsing never stops the run for an unknown or malformed
// argument: those become notes that the caller logs. The single fatal case is
// an --install-dir without a value.

#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "installer-base/os_string.hpp"
#include "installer-base/tri_state.hpp"
#include "installer-platform/install_request.hpp"

namespace velmor::app {

using base::TriState;

struct InstallerOptions {
  std::vector<std::string> notes;  // in command-line order
  std::optional<std::string> token;
  std::optional<std::string> channel;  // 1 to 16 ASCII digits
  std::optional<std::filesystem::path> install_directory;
  std::optional<std::string> promotion;
  std::optional<std::uint32_t> wait_process_id;  // never 0
  bool silent = false;
  // --quiet: silent, and no box ever (attendance.hpp); --interactive does
  // not undo it.
  bool quiet = false;
  // Set only by the in-place update for the request it builds: the startup
  // choice stays unset and the desktop-shortcut choice stays as given.
  bool in_place_update = false;
  TriState desktop_shortcut = TriState::Unset;
  TriState launch = TriState::Unset;
  TriState startup = TriState::Unset;
};

struct OptionsError {
  enum class Kind { MissingValue };
  Kind kind = Kind::MissingValue;
  std::string option;
  // "参数 " + option + " 缺少值"
  std::string text() const;
};

using OptionsResult = std::expected<InstallerOptions, OptionsError>;

OptionsResult parse_options(std::span<const base::OsString> arguments);

// As parse_options, then the channel and token carried in the file name
// ("<word>@<digits>&<token>.exe") fill what the command line left unset.
OptionsResult parse_options_with_executable(std::span<const base::OsString> arguments,
                                            const std::filesystem::path& executable);

// For arguments that are already valid Unicode.
OptionsResult parse_options_from_strings(std::span<const std::string> arguments);

// The online installer is always interactive. Returns true when --silent was
// given and has been cleared; the caller logs that it was ignored.
bool clear_silent_for_online_installer(InstallerOptions& options);

// The parts of the options an installation request carries.
platform::InstallChoices install_choices(const InstallerOptions& options);

// Adds a note for every option an in-place update ignores, in fixed order.
void add_in_place_update_notes(InstallerOptions& options);

}  // namespace velmor::app
