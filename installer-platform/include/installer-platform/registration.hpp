#pragma once
// Registering an installation with Windows and with the installed client:
// the values that drive it, the Uninstall key's contents, and the four
// registration steps.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "installer-base/held_directory.hpp"
#include "installer-base/result.hpp"
#include "installer-base/tri_state.hpp"
#include "installer-bundle/manifest.hpp"

namespace velmor::platform {

struct RegistrationValues {
  std::string application_executable;
  std::string channel;
  std::string company_name;
  std::vector<std::string> conflict_executables;
  std::string display_name;
  std::string game_directory;
  std::string shortcut_icon;
  std::string uninstaller_executable;
  std::string uninstall_registry_key;
  std::string website;
  std::optional<std::string> token;
  std::optional<std::string> promotion;
  std::optional<std::string> update_executable_version;
  base::TriState startup = base::TriState::Unset;
  base::TriState desktop_shortcut = base::TriState::Unset;
};

// The first rule the values break, with its label.
base::Status validate_registration_values(const RegistrationValues& values);

// At most 120 bytes, no trailing space or full stop, none of <>:"/\|?*.
bool is_valid_shortcut_name(std::string_view name);

struct RegistryValue {
  std::string name;
  std::variant<std::string, std::uint32_t> data;  // REG_SZ or REG_DWORD
};

// The values written into the Uninstall key, in writing order. Leaves out
// DesktopShortcut when unknown and UpdateExeVersion when absent.
std::vector<RegistryValue> uninstall_key_values(const RegistrationValues& values, std::string_view install_directory,
                                                const bundle::PayloadManifest& manifest);

// The program a command line starts: the text inside the first pair of
// quotation marks when it starts with one, else up to the first white space.
std::string command_executable(std::string_view command_line);

// Whether the program a registered command line starts lies inside the
// installation directory, both sides normalised as for client processes, so
// that letter case, separators, a "\\?\" prefix or a trailing backslash do
// not matter.
bool command_points_into(std::string_view command_line, std::string_view install_directory);

struct RegistrationResult {
  std::vector<std::string> log_lines;
  std::vector<std::string> failed_steps;  // "<step>: <error>"
};

struct RecordedInstallChoices {
  std::optional<std::string> install_directory;
  base::TriState startup = base::TriState::Unset;
  base::TriState desktop_shortcut = base::TriState::Unset;
};

#ifdef _WIN32
// Runs "channel files", "install state", "registry" and "shortcuts", each
// even after an earlier one failed; the state files are written relative to
// `root`, the installation directory held.
RegistrationResult register_installation(const RegistrationValues& values, const base::HeldDirectory& root,
                                         const bundle::PayloadManifest& manifest);

// The Uninstall key's InstallLocation when it names an existing directory.
base::Result<std::optional<std::string>> read_registered_install_location(std::string_view uninstall_registry_key);

base::Result<RecordedInstallChoices> read_recorded_install_choices(std::string_view uninstall_registry_key);

// The Uninstall key's DisplayVersion, as written: the version floor of the
// online installer and the updater (only administrators write the key).
// Nothing when no installation is registered (no key, or no such value); an
// error when the value is there but not a readable REG_SZ.
base::Result<std::optional<std::string>> read_registered_version(std::string_view uninstall_registry_key);

// The Uninstall key's DisplayName: what the shortcuts were named after.
base::Result<std::optional<std::string>> read_registered_display_name(std::string_view uninstall_registry_key);
#endif

}  // namespace velmor::platform
