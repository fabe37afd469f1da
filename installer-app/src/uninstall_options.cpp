#include "installer-app/uninstall_options.hpp"

#include <charconv>

namespace velmor::app {

namespace {

template <typename Number>
std::optional<Number> number_after(std::string_view argument, std::string_view prefix) {
  const auto digits = argument.substr(prefix.size());
  Number value{};
  const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
  if (digits.empty() || error != std::errc() || end != digits.data() + digits.size() || value == 0) {
    return std::nullopt;
  }
  return value;
}

bool internal(std::string_view argument) {
  return argument.starts_with(kWaitingPidOption) || argument.starts_with(kWaitingImageOption);
}

}  // namespace

UninstallOptions parse_uninstall_options(std::span<const base::OsString> arguments) {
  UninstallOptions options;
  for (const auto& raw : arguments) {
    const auto text = base::os_to_utf8(raw);
    const std::string argument = text ? *text : base::os_to_utf8_lossy(raw);
    if (text && argument == "--silent") {
      options.silent = true;
    } else if (text && argument == "--quiet") {
      options.silent = options.quiet = true;
    } else if (text && argument == "--delete-game-files") {
      options.delete_game_files = true;
    } else if (text && argument.starts_with(kWaitingPidOption) &&
               (options.waiting_pid = number_after<std::uint32_t>(argument, kWaitingPidOption))) {
    } else if (text && argument.starts_with(kWaitingImageOption) &&
               (options.waiting_image = number_after<std::uintptr_t>(argument, kWaitingImageOption))) {
    } else {
      options.notes.push_back("ignored uninstaller argument: " + argument);
    }
  }
  return options;
}

std::vector<std::string> uninstall_copy_arguments(std::span<const base::OsString> arguments, std::uint32_t pid,
                                                  std::uintptr_t image) {
  std::vector<std::string> out = {std::string(kWaitingPidOption) + std::to_string(pid),
                                  std::string(kWaitingImageOption) + std::to_string(image)};
  for (const auto& raw : arguments) {
    auto text = base::os_to_utf8_lossy(raw);
    if (!internal(text)) out.push_back(std::move(text));
  }
  return out;
}

}  // namespace velmor::app
