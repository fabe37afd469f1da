/*
 * Picks the role of a run from the payload and the first argument, and finds the silent switch at
 * any position among the arguments.
 */
#include "installer-app/setup_role.hpp"

#include <algorithm>

#include "installer-app/development_commands.hpp"

namespace velmor::app {

SetupRole select_setup_role(bool carries_payload, std::span<const base::OsString> arguments) {
  // A payload wins over the arguments, so they cannot turn such a run into a development command.
  if (carries_payload) return SetupRole::FullInstaller;
  if (!arguments.empty() && is_development_word(base::os_to_utf8(arguments.front()).value_or(""))) {
    return SetupRole::DevelopmentCommand;
  }
  return SetupRole::WithoutPayload;
}

bool silent_requested(std::span<const base::OsString> arguments) {
  const auto silent = base::utf8_to_os("--silent");
  return std::ranges::any_of(arguments, [&](const base::OsString& a) { return a == silent; });
}

}  // namespace velmor::app
