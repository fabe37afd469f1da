#pragma once
// Which branding profile applies to one run, decided by its channel.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "installer-presentation/configuration.hpp"

namespace velmor::presentation {

// 1 to 16 ASCII digits.
bool is_valid_channel(std::string_view channel);

// A channel file is a few bytes; anything larger is not one.
inline constexpr std::size_t kMaxChannelFileSize = 4096;

// The channel an installation's channel file records: its trimmed content
// when that is a valid channel, else (no file, too large, not UTF-8) "0".
std::string recorded_channel(std::optional<std::string_view> content);

struct BrandingSelection {
  std::string key;
  const BrandingProfile* profile = nullptr;  // points into the configuration
};

// The single profile whose list holds the channel or whose range holds its
// value, else the default profile. Two matches are ambiguous.
std::expected<BrandingSelection, ConfigurationError> select_profile(const ApplicationConfiguration& configuration,
                                                                    std::string_view channel);

}  // namespace velmor::presentation
