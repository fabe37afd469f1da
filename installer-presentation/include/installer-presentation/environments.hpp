#pragma once
// Per-environment identities: one build installs side by side with the
// installations of its sibling environments.

#include <array>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "installer-base/result.hpp"
#include "installer-presentation/configuration.hpp"

namespace velmor::presentation {

struct Identity {
  std::string product_id;
  std::string install_directory_name;
  std::string user_data_directory_name;
  std::string display_name_suffix;
};

// The build's environment order; the first is the active environment.
inline constexpr std::array<std::string_view, 3> kEnvironmentOrder = {"pro", "pre", "dev"};

// The compact identity table compiled into the program.
std::string_view builtin_identity_table();

// Overwrites the environment's values; fails with
// "invalid uninstall registry key" when the key has no backslash.
base::Status apply_identity(ApplicationConfiguration& configuration, const Identity& identity);

// One validated configuration per environment of `order`, from the given texts.
base::Result<std::vector<ApplicationConfiguration>> load_configurations(std::string_view identity_table,
                                                                        std::string_view document,
                                                                        std::span<const std::string_view> order);

// The built-in texts in the build's order.
base::Result<std::vector<ApplicationConfiguration>> load_all_configurations();
base::Result<ApplicationConfiguration> load_active_configuration();

}  // namespace velmor::presentation
