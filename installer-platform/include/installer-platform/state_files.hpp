#pragma once
// The three small files an installation leaves for the client: its channel,
// the user's install choices, and the token the installer was started with.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "installer-base/held_directory.hpp"
#include "installer-base/result.hpp"

namespace velmor::platform {

inline constexpr std::string_view kChannelFileName = "state.channel.dat";
inline constexpr std::string_view kInstallStateFileName = "state.install.json";
inline constexpr std::string_view kTokenFileName = "state.seo.dat";

// Writes "<name>.pending" beside the target, flushes it, and moves it over
// the target with write-through. Fails with "state file name is invalid" for
// a name that is not valid Unicode, else with the system's text.
base::Status write_state_file(const base::HeldDirectory& root, const std::filesystem::path& file_name,
                              std::string_view bytes);

base::Status write_channel_file(const base::HeldDirectory& root, std::string_view channel);

// The channel file's bytes, at most one more than a channel file may hold;
// nothing when there is no readable file.
std::optional<std::string> read_channel_file(const std::filesystem::path& directory);

// The options' channel when there is one, else the one the installation in
// `directory` records, else "0". Never fails.
std::string resolve_channel(const std::optional<std::string>& option_channel, const std::filesystem::path& directory);

struct InstallState {
  std::string game_path;
  std::optional<bool> boot_run;  // the startup choice; left out when unknown
  std::string web_params;        // the promotion, empty when none was given
};

// Two-space indented, no line end after the closing brace.
std::string install_state_document(const InstallState& state);

base::Status write_install_state(const base::HeldDirectory& root, const InstallState& state);

// Removes "state.seo.dat" (a missing file is fine), then writes the token
// when there is one.
base::Status write_token_file(const base::HeldDirectory& root, const std::optional<std::string>& token);

}  // namespace velmor::platform
