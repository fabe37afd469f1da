#pragma once
// The product's configuration document, compiled in, as the installer reads it.

#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "installer-base/result.hpp"
#include "installer-bundle/manifest.hpp"

namespace velmor::presentation {

struct ChannelRange {
  std::uint32_t min = 0;
  std::uint32_t max = 0;
};

struct ChannelMatch {
  std::optional<ChannelRange> channel_range;
  std::vector<std::string> channels;
};

struct BrandingInstallerConfiguration {
  std::array<std::uint16_t, 4> frame_counts{};  // welcome, custom, installing, complete
  std::string shortcut_icon;
  std::string skin;
};

struct BrandingProfile {
  std::string display_name;
  BrandingInstallerConfiguration installer;
  std::optional<ChannelMatch> match;  // absent: chosen only as the default
};

struct BrandingConfiguration {
  std::string default_profile;
  std::map<std::string, BrandingProfile> profiles;  // byte-wise key order
};

struct InstallerConfiguration {
  std::string application_executable;
  std::string architecture;
  bool auto_start_by_default = false;
  std::string company_name;
  std::vector<std::string> conflict_executables;
  bool create_desktop_shortcut_by_default = false;
  std::string install_directory_name;
  std::vector<std::string> owned_runtime_directories;
  std::string privacy_policy_url;
  std::string product_id;
  std::string receipt_file_name;
  std::string storage_marker_file_name;
  std::string uninstall_data_manifest_file_name;
  std::string uninstaller_executable;
  std::string uninstall_registry_key;
  std::string user_data_directory_name;
  std::string website;
};

struct StorageConfiguration {
  std::map<std::string, std::string> default_download_directories;  // platform -> name
  std::string selected_download_directory_name;
};

struct ApplicationConfiguration {
  BrandingConfiguration branding;
  InstallerConfiguration installer;
  StorageConfiguration storage;

  // Nothing when no profile has that key.
  const BrandingProfile* profile(std::string_view key) const;
  // What a payload manifest of this product must repeat exactly.
  bundle::ManifestIdentity manifest_identity() const;
};

class ConfigurationError {
 public:
  enum class Kind { MissingDefaultBrand, InvalidField, InvalidChannelMatch };
  explicit ConfigurationError(Kind kind, std::string field = {}) : kind_(kind), field_(std::move(field)) {}
  Kind kind() const { return kind_; }
  // The key or group named by InvalidField.
  const std::string& field() const { return field_; }
  std::string text() const;
  bool operator==(const ConfigurationError&) const = default;

 private:
  Kind kind_;
  std::string field_;
};

// The document compiled into the program: UTF-8, CRLF, tab indentation.
std::string_view builtin_configuration_document();

// Strict read: duplicate and missing keys are errors, unknown keys skipped.
base::Result<ApplicationConfiguration> parse_configuration(std::string_view document);

// The checks every configuration passes before use, in their fixed order.
std::expected<void, ConfigurationError> validate_configuration(const ApplicationConfiguration& configuration);

}  // namespace velmor::presentation
