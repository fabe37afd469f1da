#pragma once
// Which branding profile applies to one run, decided by its channel.

#include <filesystem>
#include <string>
#include <string_view>

#include "installer-presentation/configuration.hpp"

namespace velmor::presentation {

// 1 to 16 ASCII digits.
bool is_valid_channel(std::string_view channel);

// The options' channel when there is one, else the trimmed content of
// "state.channel.dat" in `install_directory` when it is a valid channel,
// else "0". Never fails.
std::string resolve_channel(const std::optional<std::string>& option_channel,
                            const std::filesystem::path& install_directory);

struct BrandingSelection {
  std::string key;
  const BrandingProfile* profile = nullptr;  // points into the configuration
};

// The single profile whose list holds the channel or whose range holds its
// value, else the default profile. Two matches are ambiguous.
std::expected<BrandingSelection, ConfigurationError> select_profile(const ApplicationConfiguration& configuration,
                                                                    std::string_view channel);

}  // namespace velmor::presentation
