/*
 * Builds one validated configuration per environment by laying an identity from a table over a
 * shared configuration document. Each load decodes the table into a map, then takes the names in
 * the order given: find the identity, parse the document afresh, apply the identity, validate. The
 * first failure ends the load with its error, and no partial list is returned. The active
 * configuration is the front of the full list, so a fault in a later environment fails it too.
 */
#include "installer-presentation/environments.hpp"

#include <map>

#include "installer-base/json_reader.hpp"

namespace velmor::presentation {

namespace embedded {
extern const std::string_view environment_identities;
}

namespace json = base::json;

// The unused pointer parameter lets overload resolution pick the schema by type. All four keys
// must be present; extra keys are skipped.
const json::Schema& json_schema(const Identity*) {
  static constexpr json::Field fields[] = {
      json::required<&Identity::product_id>("productId"),
      json::required<&Identity::install_directory_name>("installDirectoryName"),
      json::required<&Identity::user_data_directory_name>("userDataDirectoryName"),
      json::required<&Identity::display_name_suffix>("displayNameSuffix"),
  };
  static constexpr json::Schema schema{fields, json::UnknownKeys::Skip};
  return schema;
}

std::string_view builtin_identity_table() { return embedded::environment_identities; }

base::Status apply_identity(ApplicationConfiguration& c, const Identity& identity) {
  auto& in = c.installer;
  in.product_id = identity.product_id;
  in.install_directory_name = identity.install_directory_name;
  in.user_data_directory_name = identity.user_data_directory_name;
  // Only the part after the last backslash is replaced: "...\Uninstall\velmor" with product id
  // "velmor-dev" becomes "...\Uninstall\velmor-dev". A failure here leaves the three fields above
  // already changed, so the caller must drop the configuration.
  const auto slash = in.uninstall_registry_key.rfind('\\');
  if (slash == std::string::npos) return base::fail("invalid uninstall registry key");
  in.uninstall_registry_key = in.uninstall_registry_key.substr(0, slash + 1) + identity.product_id;
  // Appends rather than assigns, so a second call on the same configuration would double the
  // suffix.
  for (auto& [key, profile] : c.branding.profiles) profile.display_name += identity.display_name_suffix;
  return {};
}

base::Result<std::vector<ApplicationConfiguration>> load_configurations(std::string_view identity_table,
                                                                        std::string_view document,
                                                                        std::span<const std::string_view> order) {
  std::map<std::string, Identity> identities;
  if (auto status = json::decode_document(identity_table, identities); !status) return base::fail(status.error());
  std::vector<ApplicationConfiguration> configurations;
  for (const auto name : order) {
    const auto identity = identities.find(std::string(name));
    if (identity == identities.end()) return base::fail("missing Windows environment identity");
    // Parsed again for each name, because applying an identity changes the configuration in place.
    auto configuration = parse_configuration(document);
    if (!configuration) return base::fail(configuration.error());
    if (auto applied = apply_identity(*configuration, identity->second); !applied) return base::fail(applied.error());
    if (auto valid = validate_configuration(*configuration); !valid) return base::fail(valid.error().text());
    configurations.push_back(std::move(*configuration));
  }
  return configurations;
}

base::Result<std::vector<ApplicationConfiguration>> load_all_configurations() {
  return load_configurations(builtin_identity_table(), builtin_configuration_document(), kEnvironmentOrder);
}

base::Result<ApplicationConfiguration> load_active_configuration() {
  auto all = load_all_configurations();
  if (!all) return base::fail(all.error());
  if (all->empty()) return base::fail("missing installer environment");
  return std::move(all->front());
}

}  // namespace velmor::presentation
