/*
 * Maps the configuration document onto the structs and checks the result. The json_schema
 * overloads tell the JSON reader which key fills which member, nested structs being decoded
 * through their own overloads. parse_configuration settles the shape alone, so a caller must run
 * validate_configuration afterwards before relying on names, paths or channels. Validation stops
 * at the first problem and returns it as a ConfigurationError, whose text names the field
 * concerned.
 */
#include "installer-presentation/configuration.hpp"

#include <set>

#include "installer-base/json_reader.hpp"
#include "installer-base/unicode.hpp"
#include "installer-bundle/safe_path.hpp"
#include "installer-presentation/branding.hpp"

namespace velmor::presentation {

namespace embedded {
// Without extern, a const at namespace scope would have internal linkage and could not refer to a
// definition elsewhere.
extern const std::string_view application_configuration;
}

namespace json = base::json;

// The pointer is unnamed and unused; its type alone selects the overload. The tables are static
// because the returned schema is a reference that must outlive the call.
const json::Schema& json_schema(const ChannelRange*) {
  static constexpr json::Field fields[] = {
      json::required<&ChannelRange::max>("max"),
      json::required<&ChannelRange::min>("min"),
  };
  static constexpr json::Schema schema{fields, json::UnknownKeys::Skip};
  return schema;
}

// A match may carry a range, a list, both or neither. With neither, no channel matches the
// profile, and it can be chosen only as the default.
const json::Schema& json_schema(const ChannelMatch*) {
  static constexpr json::Field fields[] = {
      json::optional<&ChannelMatch::channel_range>("channelRange"),
      json::defaulted<&ChannelMatch::channels>("channels"),
  };
  static constexpr json::Schema schema{fields, json::UnknownKeys::Skip};
  return schema;
}

// A zero frame count gets past the schema and is refused later by validate_configuration.
const json::Schema& json_schema(const BrandingInstallerConfiguration*) {
  using C = BrandingInstallerConfiguration;
  static constexpr json::Field fields[] = {
      json::required<&C::frame_counts>("frameCounts"),
      json::required<&C::shortcut_icon>("shortcutIcon"),
      json::required<&C::skin>("skin"),
  };
  static constexpr json::Schema schema{fields, json::UnknownKeys::Skip};
  return schema;
}

const json::Schema& json_schema(const BrandingProfile*) {
  static constexpr json::Field fields[] = {
      json::required<&BrandingProfile::display_name>("displayName"),
      json::required<&BrandingProfile::installer>("installer"),
      json::optional<&BrandingProfile::match>("match"),
  };
  static constexpr json::Schema schema{fields, json::UnknownKeys::Skip};
  return schema;
}

// The default profile is just a name at this stage; whether profiles holds it is checked in
// validation.
const json::Schema& json_schema(const BrandingConfiguration*) {
  static constexpr json::Field fields[] = {
      json::required<&BrandingConfiguration::default_profile>("defaultProfile"),
      json::required<&BrandingConfiguration::profiles>("profiles"),
  };
  static constexpr json::Schema schema{fields, json::UnknownKeys::Skip};
  return schema;
}

const json::Schema& json_schema(const InstallerConfiguration*) {
  using C = InstallerConfiguration;
  // Each key is required, including the two booleans, so the false initialisers in the struct do
  // not stand in for a key the document leaves out.
  static constexpr json::Field fields[] = {
      json::required<&C::application_executable>("applicationExecutable"),
      json::required<&C::architecture>("architecture"),
      json::required<&C::auto_start_by_default>("autoStartByDefault"),
      json::required<&C::company_name>("companyName"),
      json::required<&C::conflict_executables>("conflictExecutables"),
      json::required<&C::create_desktop_shortcut_by_default>("createDesktopShortcutByDefault"),
      json::required<&C::install_directory_name>("installDirectoryName"),
      json::required<&C::owned_runtime_directories>("ownedRuntimeDirectories"),
      json::required<&C::privacy_policy_url>("privacyPolicyUrl"),
      json::required<&C::product_id>("productId"),
      json::required<&C::receipt_file_name>("receiptFileName"),
      json::required<&C::storage_marker_file_name>("storageMarkerFileName"),
      json::required<&C::uninstall_data_manifest_file_name>("uninstallDataManifestFileName"),
      json::required<&C::uninstaller_executable>("uninstallerExecutable"),
      json::required<&C::uninstall_registry_key>("uninstallRegistryKey"),
      json::required<&C::user_data_directory_name>("userDataDirectoryName"),
      json::required<&C::website>("website"),
  };
  static constexpr json::Schema schema{fields, json::UnknownKeys::Skip};
  return schema;
}

// The directories are a free map from platform to name. The schema demands no particular platform;
// validation is what insists on "win32".
const json::Schema& json_schema(const StorageConfiguration*) {
  static constexpr json::Field fields[] = {
      json::required<&StorageConfiguration::default_download_directories>("defaultDownloadDirectories"),
      json::required<&StorageConfiguration::selected_download_directory_name>("selectedDownloadDirectoryName"),
  };
  static constexpr json::Schema schema{fields, json::UnknownKeys::Skip};
  return schema;
}

// The root of the document. A new section needs a member in the struct, an entry here and a
// json_schema overload for its type.
const json::Schema& json_schema(const ApplicationConfiguration*) {
  static constexpr json::Field fields[] = {
      json::required<&ApplicationConfiguration::branding>("branding"),
      json::required<&ApplicationConfiguration::installer>("installer"),
      json::required<&ApplicationConfiguration::storage>("storage"),
  };
  static constexpr json::Schema schema{fields, json::UnknownKeys::Skip};
  return schema;
}

const BrandingProfile* ApplicationConfiguration::profile(std::string_view key) const {
  // The map's default comparator accepts only its own key type, hence the temporary string.
  const auto it = branding.profiles.find(std::string(key));
  // The pointer refers into this object's map, so it is valid only while this configuration lives
  // and keeps that entry.
  return it == branding.profiles.end() ? nullptr : &it->second;
}

bundle::ManifestIdentity ApplicationConfiguration::manifest_identity() const {
  // The values are matched to ManifestIdentity by position, so their order must follow its
  // members.
  return {installer.product_id, installer.application_executable, installer.receipt_file_name};
}

std::string ConfigurationError::text() const {
  switch (kind_) {
    case Kind::MissingDefaultBrand:
      return "default branding profile does not exist";
    case Kind::InvalidField:
      return "installer configuration contains an invalid field: " + field_;
    case Kind::InvalidChannelMatch:
      return "branding channel match is invalid or ambiguous";
  }
  // Reached only if kind_ holds a value outside the enumeration.
  return "installer configuration is invalid";
}

std::string_view builtin_configuration_document() { return embedded::application_configuration; }

base::Result<ApplicationConfiguration> parse_configuration(std::string_view document) {
  ApplicationConfiguration configuration;
  // On failure the partly filled configuration is dropped and just the reader's error is passed
  // on.
  if (auto status = json::decode_document(document, configuration); !status) return base::fail(status.error());
  return configuration;
}

namespace {

// Both separators count, since Windows accepts either. An empty string passes too.
bool has_one_component(std::string_view path) { return path.find_first_of("/\\") == std::string_view::npos; }

}  // namespace

// The order of the checks decides which error is reported: with a wrong architecture and a missing
// default profile, the caller hears of the architecture.
std::expected<void, ConfigurationError> validate_configuration(const ApplicationConfiguration& c) {
  using Kind = ConfigurationError::Kind;
  const auto invalid = [](std::string field) {
    return std::unexpected(ConfigurationError(Kind::InvalidField, std::move(field)));
  };
  const auto& in = c.installer;
  if (in.architecture != "x64") return invalid("architecture");

  // Each value is paired with its document key, which becomes the field named in the error.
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
    // Names are compared in lower case because Windows file names ignore case: "Bin" and "bin"
    // count as a duplicate. The insert comes last, so only names that passed the other tests enter
    // the set.
    if (!bundle::is_safe_relative_path(dir) || !has_one_component(dir) || !owned.insert(base::to_lower(dir)).second) {
      return invalid("ownedRuntimeDirectories");
    }
  }

  // Entries for other platforms are not examined.
  const auto win32 = c.storage.default_download_directories.find("win32");
  if (win32 == c.storage.default_download_directories.end() || !bundle::is_safe_relative_path(win32->second)) {
    return invalid("defaultDownloadDirectories.win32");
  }

  const bool identity_ok = !in.install_directory_name.empty() &&
                           in.install_directory_name.find_first_of("/\\") == std::string::npos &&
                           !in.product_id.empty() && !in.company_name.empty() &&
                           in.privacy_policy_url.starts_with("https://") && in.website.starts_with("https://");
  // These conditions share one group name, so the error does not tell which of them failed.
  if (!identity_ok) return invalid("installer identity");

  if (!c.branding.profiles.contains(c.branding.default_profile)) {
    return std::unexpected(ConfigurationError(Kind::MissingDefaultBrand));
  }

  // Shared by all profiles, so a channel listed twice is refused whether the repeat is in the same
  // profile or another.
  std::set<std::string> channels;
  for (const auto& [key, profile] : c.branding.profiles) {
    if (!bundle::is_safe_relative_path(profile.installer.shortcut_icon)) return invalid("shortcutIcon");
    bool frames_ok = true;
    // One zero is enough: counts of 12, 8, 0, 5 leave frames_ok false whatever follows.
    for (auto n : profile.installer.frame_counts) frames_ok = frames_ok && n != 0;
    if (profile.display_name.empty() || profile.installer.skin.empty() || !frames_ok)
      return invalid("branding profile");
    // The icon, name, skin and frame checks above also apply to profiles without a match.
    if (!profile.match) continue;
    const auto& range = profile.match->channel_range;
    // Equal bounds are allowed and make a range of one value.
    if (range && range->min > range->max) return std::unexpected(ConfigurationError(Kind::InvalidChannelMatch));
    for (const auto& channel : profile.match->channels) {
      // Only listed channels are compared with each other. If one profile lists "150" and another
      // has the range 100 to 200, both pass here, and select_profile reports the ambiguity when
      // asked for 150.
      if (!is_valid_channel(channel) || !channels.insert(channel).second) {
        return std::unexpected(ConfigurationError(Kind::InvalidChannelMatch));
      }
    }
  }
  return {};
}

}  // namespace velmor::presentation
