/*
 * Turns a channel into a branding profile. Text from a channel file is first reduced to a valid
 * channel or "0", and select_profile then compares the channel with each profile's list and range
 * before falling back to the default.
 */
#include "installer-presentation/branding.hpp"

#include "installer-base/unicode.hpp"
#include "installer-base/utf.hpp"

namespace velmor::presentation {

bool is_valid_channel(std::string_view channel) {
  if (channel.empty() || channel.size() > 16) return false;
  for (char c : channel) {
    if (c < '0' || c > '9') return false;
  }
  return true;
}

std::string recorded_channel(std::optional<std::string_view> content) {
  if (!content || content->size() > kMaxChannelFileSize || !base::is_valid_utf8(*content)) return "0";
  const auto trimmed = base::trim_white_space(*content);
  return is_valid_channel(trimmed) ? std::string(trimmed) : "0";
}

std::expected<BrandingSelection, ConfigurationError> select_profile(const ApplicationConfiguration& configuration,
                                                                    std::string_view channel) {
  using Kind = ConfigurationError::Kind;
  if (!is_valid_channel(channel)) return std::unexpected(ConfigurationError(Kind::InvalidChannelMatch));

  std::optional<std::uint64_t> value = 0;
  for (char c : channel) {
    *value = *value * 10 + static_cast<std::uint64_t>(c - '0');
    // Sixteen digits can exceed 32 bits. Such a channel, for example 4294967296, loses its numeric
    // value and can match by list only.
    if (*value > UINT32_MAX) {
      value.reset();
      break;
    }
  }

  const auto matches = [&](const BrandingProfile& p) {
    if (!p.match) return false;
    for (const auto& listed : p.match->channels) {
      // Lists compare text and ranges compare values: "007" lies in a range 1 to 10 but does not
      // equal a listed "7".
      if (listed == channel) return true;
    }
    const auto& range = p.match->channel_range;
    return range && value && range->min <= *value && *value <= range->max;
  };

  std::optional<BrandingSelection> found;
  for (const auto& [key, profile] : configuration.branding.profiles) {
    if (!matches(profile)) continue;
    // The loop goes on after a first match just to detect a second one.
    if (found) return std::unexpected(ConfigurationError(Kind::InvalidChannelMatch));
    found = BrandingSelection{key, &profile};
  }
  if (found) return *found;
  const auto& fallback = configuration.branding.default_profile;
  if (const auto* profile = configuration.profile(fallback)) return BrandingSelection{fallback, profile};
  return std::unexpected(ConfigurationError(Kind::MissingDefaultBrand));
}

}  // namespace velmor::presentation
