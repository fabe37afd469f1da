#include "installer-presentation/configuration.hpp"

#include <set>

#include "installer-base/json_reader.hpp"
#include "installer-base/unicode.hpp"
#include "installer-bundle/safe_path.hpp"
#include "installer-presentation/branding.hpp"

namespace velmor::presentation {

namespace embedded {
extern const std::string_view application_configuration;
}

namespace json = base::json;
using json::Fields;
using json::UnknownKeys;

void decode(json::Decoder& d, const json::Value& v, ChannelRange& out) {
  Fields f(d, v, UnknownKeys::Skip);
  f.required("max", out.max);
  f.required("min", out.min);
}

void decode(json::Decoder& d, const json::Value& v, ChannelMatch& out) {
  Fields f(d, v, UnknownKeys::Skip);
  f.optional("channelRange", out.channel_range);
  f.defaulted("channels", out.channels);
}

void decode(json::Decoder& d, const json::Value& v, BrandingInstallerConfiguration& out) {
  Fields f(d, v, UnknownKeys::Skip);
  f.required("frameCounts", out.frame_counts);
  f.required("shortcutIcon", out.shortcut_icon);
  f.required("skin", out.skin);
}

void decode(json::Decoder& d, const json::Value& v, BrandingProfile& out) {
  Fields f(d, v, UnknownKeys::Skip);
  f.required("displayName", out.display_name);
  f.required("installer", out.installer);
  f.optional("match", out.match);
}

void decode(json::Decoder& d, const json::Value& v, BrandingConfiguration& out) {
  Fields f(d, v, UnknownKeys::Skip);
  f.required("defaultProfile", out.default_profile);
  f.required("profiles", out.profiles);
}

void decode(json::Decoder& d, const json::Value& v, InstallerConfiguration& out) {
  Fields f(d, v, UnknownKeys::Skip);
  f.required("applicationExecutable", out.application_executable);
  f.required("architecture", out.architecture);
  f.required("autoStartByDefault", out.auto_start_by_default);
  f.required("companyName", out.company_name);
  f.required("conflictExecutables", out.conflict_executables);
  f.required("createDesktopShortcutByDefault", out.create_desktop_shortcut_by_default);
  f.required("installDirectoryName", out.install_directory_name);
  f.required("ownedRuntimeDirectories", out.owned_runtime_directories);
  f.required("privacyPolicyUrl", out.privacy_policy_url);
  f.required("productId", out.product_id);
  f.required("receiptFileName", out.receipt_file_name);
  f.required("storageMarkerFileName", out.storage_marker_file_name);
  f.required("uninstallDataManifestFileName", out.uninstall_data_manifest_file_name);
  f.required("uninstallerExecutable", out.uninstaller_executable);
  f.required("uninstallRegistryKey", out.uninstall_registry_key);
  f.required("userDataDirectoryName", out.user_data_directory_name);
  f.required("website", out.website);
}

void decode(json::Decoder& d, const json::Value& v, StorageConfiguration& out) {
  Fields f(d, v, UnknownKeys::Skip);
  f.required("defaultDownloadDirectories", out.default_download_directories);
  f.required("selectedDownloadDirectoryName", out.selected_download_directory_name);
}

void decode(json::Decoder& d, const json::Value& v, ApplicationConfiguration& out) {
  Fields f(d, v, UnknownKeys::Skip);
  f.required("branding", out.branding);
  f.required("installer", out.installer);
  f.required("storage", out.storage);
}

const BrandingProfile* ApplicationConfiguration::profile(std::string_view key) const {
  const auto it = branding.profiles.find(std::string(key));
  return it == branding.profiles.end() ? nullptr : &it->second;
}

bundle::ManifestIdentity ApplicationConfiguration::manifest_identity() const {
  return {installer.product_id, installer.application_executable, installer.receipt_file_name};
}

std::string ConfigurationError::text() const {
  switch (kind_) {
    case Kind::MissingDefaultBrand: return "default branding profile does not exist";
    case Kind::InvalidField: return "installer configuration contains an invalid field: " + field_;
    case Kind::InvalidChannelMatch: return "branding channel match is invalid or ambiguous";
  }
  return "installer configuration is invalid";
}

std::string_view builtin_configuration_document() { return embedded::application_configuration; }

base::Result<ApplicationConfiguration> parse_configuration(std::string_view document) {
  ApplicationConfiguration configuration;
  if (auto status = json::decode_document(document, configuration); !status) return base::fail(status.error());
  return configuration;
}

namespace {

bool has_one_component(std::string_view path) { return path.find_first_of("/\\") == std::string_view::npos; }

}  // namespace

std::expected<void, ConfigurationError> validate_configuration(const ApplicationConfiguration& c) {
  using Kind = ConfigurationError::Kind;
  const auto invalid = [](std::string field) {
    return std::unexpected(ConfigurationError(Kind::InvalidField, std::move(field)));
  };
  const auto& in = c.installer;
  if (in.architecture != "x64") return invalid("architecture");

  const std::pair<const char*, const std::string*> relative[] = {
      {"applicationExecutable", &in.application_executable},
      {"receiptFileName", &in.receipt_file_name},
      {"storageMarkerFileName", &in.storage_marker_file_name},
      {"uninstallDataManifestFileName", &in.uninstall_data_manifest_file_name},
      {"uninstallerExecutable", &in.uninstaller_executable},
      {"userDataDirectoryName", &in.user_data_directory_name},
      {"selectedDownloadDirectoryName", &c.storage.selected_download_directory_name},
  };
  for (const auto& [name, value] : relative) {
    if (!bundle::is_safe_relative_path(*value)) return invalid(name);
  }

  std::set<std::string> owned;
  for (const auto& dir : in.owned_runtime_directories) {
    if (!bundle::is_safe_relative_path(dir) || !has_one_component(dir) || !owned.insert(base::to_lower(dir)).second) {
      return invalid("ownedRuntimeDirectories");
    }
  }

  const auto win32 = c.storage.default_download_directories.find("win32");
  if (win32 == c.storage.default_download_directories.end() || !bundle::is_safe_relative_path(win32->second)) {
    return invalid("defaultDownloadDirectories.win32");
  }

  const bool identity_ok = !in.install_directory_name.empty() &&
                           in.install_directory_name.find_first_of("/\\") == std::string::npos &&
                           !in.product_id.empty() && !in.company_name.empty() &&
                           in.privacy_policy_url.starts_with("https://") && in.website.starts_with("https://");
  if (!identity_ok) return invalid("installer identity");

  if (!c.branding.profiles.contains(c.branding.default_profile)) {
    return std::unexpected(ConfigurationError(Kind::MissingDefaultBrand));
  }

  std::set<std::string> channels;
  for (const auto& [key, profile] : c.branding.profiles) {
    if (!bundle::is_safe_relative_path(profile.installer.shortcut_icon)) return invalid("shortcutIcon");
    bool frames_ok = true;
    for (auto n : profile.installer.frame_counts) frames_ok = frames_ok && n != 0;
    if (profile.display_name.empty() || profile.installer.skin.empty() || !frames_ok) return invalid("branding profile");
    if (!profile.match) continue;
    const auto& range = profile.match->channel_range;
    if (range && range->min > range->max) return std::unexpected(ConfigurationError(Kind::InvalidChannelMatch));
    for (const auto& channel : profile.match->channels) {
      if (!is_valid_channel(channel) || !channels.insert(channel).second) {
        return std::unexpected(ConfigurationError(Kind::InvalidChannelMatch));
      }
    }
  }
  return {};
}

}  // namespace velmor::presentation
