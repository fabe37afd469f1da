#pragma once
// What one installation is asked to do, and the registration values it
// derives from that before anything is touched.

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "installer-base/input_file.hpp"
#include "installer-base/result.hpp"
#include "installer-base/tri_state.hpp"
#include "installer-bundle/bundle_footer.hpp"
#include "installer-bundle/manifest.hpp"
#include "installer-platform/in_place_change.hpp"
#include "installer-platform/registration.hpp"
#include "installer-presentation/configuration.hpp"

namespace velmor::platform {

struct PayloadSource {
  enum class Kind { Bundle, UpdatePackage, Directory, InPlaceChange };
  Kind kind = Kind::Bundle;
  // The installer executable, the update package file, the payload
  // directory (whose manifest the request carries), or the change's file.
  std::filesystem::path path;
  // The executable opened with writing and deleting denied (its own image):
  // when set, the payload is verified and read through it alone.
  std::shared_ptr<const base::InputFile> file;
  // The payload whose publisher's signature was verified: the footer read
  // again must bound exactly it, and its bytes must have its digest.
  std::optional<bundle::BundleLocation> signed_location;
  // Kind InPlaceChange: what brings the installation to the manifest.
  std::shared_ptr<InPlaceChange> change = nullptr;
};

// The parts of the installer options an installation uses.
struct InstallChoices {
  std::optional<std::string> channel;
  std::optional<std::string> token;
  std::optional<std::string> promotion;
  std::optional<std::uint32_t> wait_process_id;
  base::TriState startup = base::TriState::Unset;
  base::TriState desktop_shortcut = base::TriState::Unset;
  bool in_place_update = false;
  std::optional<std::string> update_executable_version;
};

struct InstallRequest {
  PayloadSource source;
  bundle::PayloadManifest manifest;  // as found when the source was inspected
  std::filesystem::path install_directory;
  InstallChoices choices;
  presentation::ApplicationConfiguration configuration;  // the active one
};

// The configuration, the manifest's identity and the directory checked, the
// channel resolved and its branding profile selected, the game download
// directory computed and unset choices given their defaults.
base::Result<RegistrationValues> assemble_registration_values(const InstallRequest& request);

}  // namespace velmor::platform
