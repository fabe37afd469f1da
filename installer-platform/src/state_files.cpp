/*
 * Writes the small files kept beside the installed program (channel, install state and token) and
 * reads the channel back. Writes go through write_state_file, which replaces a file by way of a
 * pending name in the same held directory. Uninstall derives the same pending names to clear
 * leftovers, so the suffix must stay the same in both places.
 */
#include "installer-platform/state_files.hpp"

#include <cstdio>
#include <fstream>
#include <nlohmann/json.hpp>
#include <system_error>

#include "installer-base/file_system.hpp"
#include "installer-base/os_string.hpp"
#include "installer-base/system_error.hpp"
#include "installer-presentation/branding.hpp"

namespace velmor::platform {

namespace fs = std::filesystem;

base::Status write_state_file(const base::HeldDirectory& root, const fs::path& file_name, std::string_view bytes) {
  const auto name = base::os_to_utf8(file_name.native());
  if (!name) return base::fail("state file name is invalid");
  return root.replace_file(*name, *name + ".pending", bytes);
}

base::Status write_channel_file(const base::HeldDirectory& root, std::string_view channel) {
  return write_state_file(root, base::utf8_to_os(kChannelFileName), channel);
}

std::optional<std::string> read_channel_file(const fs::path& directory) {
  std::ifstream in(directory / base::utf8_to_os(kChannelFileName), std::ios::binary);
  if (!in) return std::nullopt;
  // One byte above the limit is requested, so an oversized file comes back longer than the limit
  // instead of being cut to an acceptable length.
  std::string content(presentation::kMaxChannelFileSize + 1, '\0');
  in.read(content.data(), static_cast<std::streamsize>(content.size()));
  // A file shorter than the buffer sets the end and fail flags, which is the normal case; only a
  // real read error sets bad. The byte count then gives the true length.
  if (in.bad()) return std::nullopt;
  content.resize(static_cast<std::size_t>(in.gcount()));
  return content;
}

// A channel given as an option wins, even an empty one, and the file is then not read.
std::string resolve_channel(const std::optional<std::string>& option_channel, const fs::path& directory) {
  if (option_channel) return *option_channel;
  return presentation::recorded_channel(read_channel_file(directory));
}

std::string install_state_document(const InstallState& state) {
  nlohmann::ordered_json doc;
  doc["gamePath"] = state.game_path;
  // The key is omitted when no choice was made, so a reader can tell that from false.
  if (state.boot_run) doc["isBootRun"] = *state.boot_run;
  doc["schemaVersion"] = 1;
  doc["webParams"] = state.web_params;
  return doc.dump(2);
}

base::Status write_install_state(const base::HeldDirectory& root, const InstallState& state) {
  return write_state_file(root, base::utf8_to_os(kInstallStateFileName), install_state_document(state));
}

base::Status write_token_file(const base::HeldDirectory& root, const std::optional<std::string>& token) {
  // The old token goes first, in either case. Without a new token none remains, and if the write
  // below fails the earlier one does not linger.
  if (auto removed = root.remove_file(kTokenFileName); !removed) return base::fail(removed.error());
  if (!token) return {};
  return write_state_file(root, base::utf8_to_os(kTokenFileName), *token);
}

}  // namespace velmor::platform
