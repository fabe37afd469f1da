#include "installer-presentation/branding.hpp"

#include <fstream>
#include <iterator>

#include "installer-base/unicode.hpp"
#include "installer-base/utf.hpp"

namespace velmor::presentation {

namespace {
constexpr std::string_view kChannelFileName = "state.channel.dat";
// A channel file is a few bytes; anything larger is not one.
constexpr std::size_t kMaxChannelFileSize = 4096;
}  // namespace

bool is_valid_channel(std::string_view channel) {
  if (channel.empty() || channel.size() > 16) return false;
  for (char c : channel) {
    if (c < '0' || c > '9') return false;
  }
  return true;
}

std::string resolve_channel(const std::optional<std::string>& option_channel,
                            const std::filesystem::path& install_directory) {
  if (option_channel) return *option_channel;
  std::ifstream in(install_directory / kChannelFileName, std::ios::binary);
  if (!in) return "0";
  std::string content(kMaxChannelFileSize + 1, '\0');
  in.read(content.data(), static_cast<std::streamsize>(content.size()));
  if (in.bad()) return "0";
  content.resize(static_cast<std::size_t>(in.gcount()));
  if (content.size() > kMaxChannelFileSize || !base::is_valid_utf8(content)) return "0";
  const auto trimmed = base::trim_white_space(content);
  return is_valid_channel(trimmed) ? std::string(trimmed) : "0";
}

std::expected<BrandingSelection, ConfigurationError> select_profile(const ApplicationConfiguration& configuration,
                                                                    std::string_view channel) {
  using Kind = ConfigurationError::Kind;
  if (!is_valid_channel(channel)) return std::unexpected(ConfigurationError(Kind::InvalidChannelMatch));

  std::optional<std::uint64_t> value = 0;
  for (char c : channel) {
    *value = *value * 10 + static_cast<std::uint64_t>(c - '0');
    if (*value > UINT32_MAX) {
      value.reset();
      break;
    }
  }

  const auto matches = [&](const BrandingProfile& p) {
    if (!p.match) return false;
    for (const auto& listed : p.match->channels) {
      if (listed == channel) return true;
    }
    const auto& range = p.match->channel_range;
    return range && value && range->min <= *value && *value <= range->max;
  };

  std::optional<BrandingSelection> found;
  for (const auto& [key, profile] : configuration.branding.profiles) {
    if (!matches(profile)) continue;
    if (found) return std::unexpected(ConfigurationError(Kind::InvalidChannelMatch));
    found = BrandingSelection{key, &profile};
  }
  if (found) return *found;
  const auto& fallback = configuration.branding.default_profile;
  if (const auto* profile = configuration.profile(fallback)) return BrandingSelection{fallback, profile};
  return std::unexpected(ConfigurationError(Kind::MissingDefaultBrand));
}

}  // namespace velmor::presentation
