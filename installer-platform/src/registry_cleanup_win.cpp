/*
 * Removes the autostart value and the URL class that start a program inside a given installation.
 * Both functions read the registered command first and delete only when command_points_into
 * confirms the directory, so entries that belong to another copy survive.
 */
#include "installer-platform/registration.hpp"
#include "registry_cleanup.hpp"
#include "win/registry.hpp"

namespace velmor::platform {

namespace {

// These paths are relative to HKEY_LOCAL_MACHINE, which the registry helpers open.
constexpr std::string_view kRunKey = "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Run";
constexpr std::string_view kClassesKey = "Software\\Classes";
constexpr std::string_view kUrlClass = "morvel";
// Repeats the class name from kUrlClass; the two must change together, or the command checked
// would not belong to the tree deleted.
constexpr std::string_view kUrlCommandKey = "Software\\Classes\\morvel\\shell\\open\\command";

}  // namespace

base::Status clean_autostart(std::string_view product_id, std::string_view install_directory) {
  // Opened for writing from the start because the same handle reads the command and deletes the
  // value.
  auto run = registry::open_for_write(kRunKey);
  if (!run) return base::fail(run.error());
  if (!*run) return {};
  auto command = registry::read_string((*run)->get(), product_id);
  if (!command) return base::fail(command.error());
  if (*command && command_points_into(**command, install_directory))
    return registry::delete_value((*run)->get(), product_id);
  return {};
}

// The command sits three levels below the class, but a match removes the whole class key, not just
// the command.
base::Status clean_url_class(std::string_view install_directory) {
  auto command = registry::read_string_at(kUrlCommandKey, "");
  if (!command) return base::fail(command.error());
  if (*command && command_points_into(**command, install_directory))
    return registry::delete_tree(kClassesKey, kUrlClass);
  return {};
}

}  // namespace velmor::platform
