#include "installer-app/setup_role.hpp"

#include <algorithm>

namespace velmor::app {

bool is_development_word(std::string_view word) {
  return word == "preview" || word == "snapshot" || word == "install-ui" || word == "interactive" ||
         word == "install-directory";
}

SetupRole select_setup_role(SetupBuild build, bool carries_payload, std::span<const base::OsString> arguments) {
  if (carries_payload) return SetupRole::FullInstaller;
  if (build == SetupBuild::Development && !arguments.empty() &&
      is_development_word(base::os_to_utf8(arguments.front()).value_or(""))) {
    return SetupRole::DevelopmentCommand;
  }
  return SetupRole::WithoutPayload;
}

bool silent_requested(std::span<const base::OsString> arguments) {
  const auto silent = base::utf8_to_os("--silent");
  return std::ranges::any_of(arguments, [&](const base::OsString& a) { return a == silent; });
}

}  // namespace velmor::app
