#include "installer-platform/install_request.hpp"

#include "installer-base/os_string.hpp"
#include "installer-platform/install_directory.hpp"
#include "installer-platform/state_files.hpp"
#include "installer-presentation/branding.hpp"

namespace velmor::platform {

base::Result<RegistrationValues> assemble_registration_values(const InstallRequest& r) {
  const auto& config = r.configuration;
  const auto& installer = config.installer;
  if (auto valid = presentation::validate_configuration(config); !valid) return base::fail(valid.error().text());
  if (auto s = bundle::check_manifest_identity(r.manifest, config.manifest_identity()); !s)
    return base::fail(s.error());
  const auto directory = base::os_to_utf8(r.install_directory.native());
  if (!directory || !is_acceptable_install_directory(*directory)) {
    return base::fail(unacceptable_install_directory_text(base::os_to_utf8_lossy(r.install_directory.native())));
  }
  const auto channel = resolve_channel(r.choices.channel, r.install_directory);
  auto selection = presentation::select_profile(config, channel);
  if (!selection) return base::fail(selection.error().text());
  auto game_directory = game_download_directory(*directory, config);
  if (!game_directory) return base::fail(game_directory.error());

  RegistrationValues v;
  v.application_executable = installer.application_executable;
  v.channel = channel;
  v.company_name = installer.company_name;
  v.conflict_executables = installer.conflict_executables;
  v.display_name = selection->profile->display_name;
  v.game_directory = std::move(*game_directory);
  v.shortcut_icon = selection->profile->installer.shortcut_icon;
  v.uninstaller_executable = installer.uninstaller_executable;
  v.uninstall_registry_key = installer.uninstall_registry_key;
  v.website = installer.website;
  v.token = r.choices.token;
  v.promotion = r.choices.promotion;
  v.update_executable_version = r.choices.update_executable_version;
  if (r.choices.in_place_update) {
    v.startup = base::TriState::Unset;
    v.desktop_shortcut = r.choices.desktop_shortcut;
  } else {
    v.startup = base::made(base::chosen_or(r.choices.startup, installer.auto_start_by_default));
    v.desktop_shortcut =
        base::made(base::chosen_or(r.choices.desktop_shortcut, installer.create_desktop_shortcut_by_default));
  }
  return v;
}

}  // namespace velmor::platform
