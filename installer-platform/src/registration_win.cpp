/*
 * Registers an installation on Windows and reads back what an earlier one recorded.
 * register_installation runs its steps in a fixed order: channel file, install state and token,
 * registry, shortcuts. A failed step is recorded and the next still runs, so the result may
 * describe a partly registered installation. The readers use the same Uninstall key, so value
 * names and their meaning must agree between the writing and reading halves.
 */
#include <windows.h>

#include "installer-base/file_status.hpp"
#include "installer-base/os_string.hpp"
#include "installer-base/unicode.hpp"
#include "installer-platform/registration.hpp"
#include "installer-platform/shortcuts.hpp"
#include "installer-platform/state_files.hpp"
#include "installer-platform/wait_status.hpp"
#include "installer-platform/windows_path.hpp"
#include "registry_cleanup.hpp"
#include "win/registry.hpp"

namespace velmor::platform {

namespace {

// Stops at the first failure without undoing values already written. Running it again is the way
// to complete them, since the key is created or reopened and the values are overwritten.
base::Status registry_step(const RegistrationValues& v, std::string_view install_directory,
                           const bundle::PayloadManifest& manifest) {
  auto key = registry::create(v.uninstall_registry_key);
  if (!key) return base::fail(key.error());
  for (const auto& value : uninstall_key_values(v, install_directory, manifest)) {
    // The variant's type picks the registry type: text becomes REG_SZ and a number becomes
    // REG_DWORD.
    const auto written = std::holds_alternative<std::string>(value.data)
                             ? registry::write_string(key->get(), value.name, std::get<std::string>(value.data))
                             : registry::write_dword(key->get(), value.name, std::get<std::uint32_t>(value.data));
    if (!written) return written;
  }
  // uninstall_key_values leaves this entry out when there is no version, so one from an earlier
  // registration would otherwise survive in the reused key.
  if (!v.update_executable_version) {
    if (auto s = registry::delete_value(key->get(), "UpdateExeVersion"); !s) return s;
  }
  // Both cleanups delete an entry only if its program lies in this directory, so entries of an
  // installation elsewhere stay.
  if (auto s = clean_autostart(manifest.product_id, install_directory); !s) return s;
  if (auto s = clean_url_class(install_directory); !s) return s;
  // The stored meaning is inverted: startup Yes is written as 0 and No as 1. Unset leaves an
  // earlier choice in place.
  if (v.startup != base::TriState::Unset) {
    return registry::write_dword(key->get(), "DisableAutorun", v.startup == base::TriState::Yes ? 0 : 1);
  }
  return {};
}

base::Status install_state_step(const RegistrationValues& v, const base::HeldDirectory& root) {
  InstallState state;
  state.game_path = v.game_directory;
  // An Unset choice leaves boot_run unassigned, and the document then has no such key.
  if (v.startup != base::TriState::Unset) state.boot_run = v.startup == base::TriState::Yes;
  state.web_params = v.promotion.value_or("");
  // The token is touched only after the state has been written, so a failure here leaves the
  // previous token file as it was.
  if (auto s = write_install_state(root, state); !s) return s;
  return write_token_file(root, v.token);
}

}  // namespace

RegistrationResult register_installation(const RegistrationValues& v, const base::HeldDirectory& root,
                                         const bundle::PayloadManifest& manifest) {
  RegistrationResult result;
  const auto directory = base::os_to_utf8_lossy(root.path().native());
  // Files a step's outcome: success gives a log line, failure gives a log line and an entry in
  // failed_steps. It does not stop the sequence.
  const auto run = [&](std::string_view step, const base::Status& status) {
    if (status) {
      result.log_lines.push_back("registration step completed: " + std::string(step));
    } else {
      result.log_lines.push_back("registration step failed: " + std::string(step) + ": " + status.error());
      result.failed_steps.push_back(std::string(step) + ": " + status.error());
    }
  };
  run("channel files", write_channel_file(root, v.channel));
  run("install state", install_state_step(v, root));
  run("registry", registry_step(v, directory, manifest));
  run("shortcuts", shortcuts_step(v, directory));
  return result;
}

// Has three outcomes: a location that exists as a directory, nothing when the value is absent or
// the directory is gone, and an error when the recorded text is not a usable path.
base::Result<std::optional<std::string>> read_registered_install_location(std::string_view uninstall_registry_key) {
  auto value = registry::read_string_at(uninstall_registry_key, "InstallLocation");
  if (!value) return base::fail(value.error());
  if (!*value) return std::optional<std::string>();
  const std::string location(base::trim_white_space(**value));
  if (!has_final_name(location) || has_dot_components(location)) {
    return base::fail("registered install location is not an absolute directory: " + location);
  }
  const auto status = base::link_status(base::utf8_to_os(location));
  // A status that cannot be read is treated like a missing directory, so a stale registration does
  // not fail the caller.
  if (!status || status->kind != base::FileKind::Directory) return std::optional<std::string>();
  return std::optional<std::string>(location);
}

// A malformed location fails the whole call, before the other choices are read.
base::Result<RecordedInstallChoices> read_recorded_install_choices(std::string_view uninstall_registry_key) {
  RecordedInstallChoices choices;
  auto location = read_registered_install_location(uninstall_registry_key);
  if (!location) return base::fail(location.error());
  choices.install_directory = std::move(*location);
  auto key = registry::open_for_read(uninstall_registry_key);
  if (!key) return base::fail(key.error());
  // Without the key there are no choices to recover, which is not an error.
  if (!*key) return choices;
  auto autorun = registry::read_dword((*key)->get(), "DisableAutorun");
  if (!autorun) return base::fail(autorun.error());
  // Undoes the inversion made on writing: 0 means startup Yes, and any other number means No. A
  // missing value leaves the field untouched, as does one that is not a proper DWORD.
  if (*autorun) choices.startup = **autorun == 0 ? base::TriState::Yes : base::TriState::No;
  auto desktop = registry::read_dword((*key)->get(), "DesktopShortcut");
  if (!desktop) return base::fail(desktop.error());
  // Here the number is not inverted: nonzero means Yes.
  if (*desktop) choices.desktop_shortcut = **desktop != 0 ? base::TriState::Yes : base::TriState::No;
  return choices;
}

base::Result<std::optional<std::string>> read_registered_version(std::string_view uninstall_registry_key) {
  return registry::read_string_at(uninstall_registry_key, "DisplayVersion");
}

base::Result<std::optional<std::string>> read_registered_display_name(std::string_view uninstall_registry_key) {
  return registry::read_string_at(uninstall_registry_key, "DisplayName");
}

}  // namespace velmor::platform
