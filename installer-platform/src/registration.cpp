/*
 * Checks the values an installation registers, lays them out as entries of the Uninstall registry
 * key, and decides whether a command line starts a program inside the installation. Nothing here
 * touches the registry: uninstall_key_values only returns names and data for the caller to write.
 * The command helpers take the program out of a command line and compare it with the directory
 * after normalizing both.
 */
#include "installer-platform/registration.hpp"

#include "installer-base/unicode.hpp"
#include "installer-base/utf.hpp"
#include "installer-bundle/safe_path.hpp"
#include "installer-platform/wait_status.hpp"
#include "installer-platform/windows_path.hpp"

namespace velmor::platform {

namespace {

constexpr std::size_t kMaxTextLength = 2048;

// The limit counts UTF-8 bytes, not characters, and is inclusive: 2048 bytes pass and 2049 do not.
bool is_plain_text(std::string_view s) {
  return !base::trim_white_space(s).empty() && s.size() <= kMaxTextLength && !base::has_control_character(s);
}

std::string plain_text_error(std::string_view label) {
  return std::string(label) + " is empty, too long, or contains control characters";
}

}  // namespace

// The display name becomes a file name, so characters Windows forbids in names are refused, as is
// a trailing space or dot, which Windows strips. "Game: Two" fails on the colon and "Game." on its
// last character. Control characters are not looked for here; callers check those separately.
bool is_valid_shortcut_name(std::string_view s) {
  return s.size() <= 120 && !base::trim_white_space(s).empty() && !s.ends_with(' ') && !s.ends_with('.') &&
         s.find_first_of("<>:\"/\\|?*") == std::string_view::npos;
}

// Returns the first problem found. Executables and the icon must be relative paths that stay
// inside the installation, since they are later joined to its directory; the game directory is
// checked only as text.
base::Status validate_registration_values(const RegistrationValues& v) {
  const std::pair<const std::string*, const char*> texts[] = {
      {&v.channel, "channel"},           {&v.company_name, "company name"},
      {&v.display_name, "display name"}, {&v.uninstall_registry_key, "uninstall registry key"},
      {&v.website, "website"},
  };
  for (const auto& [value, label] : texts) {
    if (!is_plain_text(*value)) return base::fail(plain_text_error(label));
  }
  // Holds pointers to the strings in the argument, so the fixed paths and the conflict list go
  // through one loop without copies.
  std::vector<const std::string*> paths = {&v.application_executable, &v.shortcut_icon, &v.uninstaller_executable};
  for (const auto& c : v.conflict_executables) paths.push_back(&c);
  for (const auto* path : paths) {
    if (!bundle::is_safe_relative_path(*path)) return base::fail(bundle::unsafe_path_text(*path));
  }
  if (!is_valid_shortcut_name(v.display_name)) return base::fail("shortcut name is unsafe: " + v.display_name);
  // An absent version is accepted, but one that is present must hold text.
  if (v.update_executable_version && !is_plain_text(*v.update_executable_version)) {
    return base::fail(plain_text_error("update executable version"));
  }
  if (!is_plain_text(v.game_directory)) return base::fail(plain_text_error("game directory"));
  return {};
}

// Optional settings produce an entry only when they are set. Leaving one out does not clear an
// older value in the registry; that is up to the caller.
std::vector<RegistryValue> uninstall_key_values(const RegistrationValues& v, std::string_view install_directory,
                                                const bundle::PayloadManifest& manifest) {
  std::string conflicts;
  // Every name is followed by an asterisk, the last one too: "a.exe" and "b.exe" give
  // "a.exe*b.exe*", and an empty list gives an empty string.
  for (const auto& c : v.conflict_executables) conflicts += c + "*";
  std::vector<RegistryValue> out = {
      {"ChannelName", v.channel},
      {"ConflictList", conflicts},
      {"DisplayIcon", join_windows_path(install_directory, v.application_executable)},
      {"DisplayName", v.display_name},
      {"DisplayVersion", manifest.version},
      {"InstallLocation", std::string(install_directory)},
      {"Publisher", v.company_name},
      {"UninstallString", "\"" + join_windows_path(install_directory, v.uninstaller_executable) + "\""},
      // What deployment tools run to remove the client unattended.
      {"QuietUninstallString", "\"" + join_windows_path(install_directory, v.uninstaller_executable) + "\" --silent"},
      {"URLInfoAbout", v.website},
  };
  // Unset writes nothing, which keeps "no choice recorded" distinct from a recorded No, stored as
  // 0.
  if (v.desktop_shortcut != base::TriState::Unset) {
    out.push_back({"DesktopShortcut", std::uint32_t{v.desktop_shortcut == base::TriState::Yes ? 1u : 0u}});
  }
  if (v.update_executable_version) out.push_back({"UpdateExeVersion", *v.update_executable_version});
  return out;
}

// An empty program or directory never matches, so a blank registry command cannot lead to a
// deletion.
bool command_points_into(std::string_view command_line, std::string_view install_directory) {
  const auto executable = command_executable(command_line);
  const auto directory = normalize_for_comparison(install_directory);
  return !executable.empty() && !directory.empty() && lies_inside(normalize_for_comparison(executable), directory);
}

// Arguments are dropped and the program is returned without its quotes. For a quoted program,
// "C:\a.exe" followed by /s has its closing quote at index 9, so 8 characters are taken from index
// 1. If the closing quote is missing, the rest of the line is the program.
std::string command_executable(std::string_view command_line) {
  const auto line = base::trim_white_space(command_line);
  if (line.starts_with('"')) {
    const auto end = line.find('"', 1);
    return std::string(line.substr(1, end == std::string_view::npos ? std::string_view::npos : end - 1));
  }
  // Without quotes the program ends at the first white space, or at the end of the line. Decoding
  // whole characters keeps a byte inside a multibyte character from being taken for a space.
  std::size_t pos = 0, end = line.size();
  while (pos < line.size()) {
    const std::size_t at = pos;
    std::size_t next = pos;
    const auto c = base::decode_utf8(line, next);
    if (!c) {
      // A byte that does not decode is stepped over and stays part of the program, which also
      // guarantees that the loop advances.
      pos = at + 1;
      continue;
    }
    if (base::is_white_space(*c)) {
      end = at;
      break;
    }
    pos = next;
  }
  return std::string(line.substr(0, end));
}

}  // namespace velmor::platform
