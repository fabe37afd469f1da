#include "installer-app/update_role.hpp"

#include "installer-base/os_string.hpp"

namespace velmor::app {

namespace fs = std::filesystem;

namespace {

// Why `file` cannot be the installation's own, or nothing when it can.
std::optional<std::string> unfit(UpdateRoleEffects& effects, const fs::path& file) {
  auto found = effects.file_links(file);
  if (!found) return base::shown_path(file) + " cannot be examined: " + found.error();
  switch (found->kind) {
    case base::FileKind::Missing:
      return base::shown_path(file) + " does not exist";
    case base::FileKind::Directory:
      return base::shown_path(file) + " is a directory";
    case base::FileKind::Link:
      return base::shown_path(file) + " is a link";
    case base::FileKind::Other:
      return base::shown_path(file) + " is not a regular file";
    case base::FileKind::RegularFile:
      break;
  }
  // A second name may sit in a folder its owner controls.
  if (found->links != 1) return base::shown_path(file) + " has " + std::to_string(found->links) + " links";
  return std::nullopt;
}

// Why `directory` is not the registered installation, or nothing when it is.
std::optional<std::string> unregistered(UpdateRoleEffects& effects, const fs::path& directory,
                                        std::string_view uninstall_registry_key) {
  auto registered = effects.registered_location(uninstall_registry_key);
  // A failed read and an absent registration are told apart, so the log line shows which one it
  // was.
  if (!registered) return "the registered installation cannot be read: " + registered.error();
  if (!*registered) return "no installation is registered";
  auto expected = effects.identity(**registered);
  if (!expected) return base::shown_path(**registered) + " cannot be examined: " + expected.error();
  if (!*expected) return "the registered installation " + base::shown_path(**registered) + " does not exist";
  auto actual = effects.identity(directory);
  if (!actual) return base::shown_path(directory) + " cannot be examined: " + actual.error();
  // Compares file identities rather than path text, so a different spelling of the same folder,
  // such as another letter case, still matches.
  if (!*actual || **actual != **expected) {
    return base::shown_path(directory) + " is not the registered installation " + base::shown_path(**registered);
  }
  return std::nullopt;
}

// The registered installation directory, when there is one that exists.
std::optional<fs::path> registered_directory(UpdateRoleEffects& effects, std::string_view uninstall_registry_key) {
  auto registered = effects.registered_location(uninstall_registry_key);
  if (!registered || !*registered) return std::nullopt;
  auto identity = effects.identity(**registered);
  if (!identity || !*identity) return std::nullopt;
  return **registered;
}

// Whether `file` is `expected` (the same file identity), and `file`'s folder
// that of `expected`, with `file` a regular file of one link.
bool same_single_file(UpdateRoleEffects& effects, const fs::path& file, const fs::path& expected) {
  const auto same = [&](const fs::path& a, const fs::path& b) {
    auto x = effects.identity(a);
    auto y = effects.identity(b);
    return x && y && *x && *y && **x == **y;
  };
  return same(file, expected) && same(file.parent_path(), expected.parent_path()) && !unfit(effects, file);
}

std::optional<WithoutPayloadChoice> uninstall_role(const presentation::InstallerConfiguration& installer,
                                                   UpdateRoleEffects& effects, const fs::path& executable) {
  const auto registered = registered_directory(effects, installer.uninstall_registry_key);
  if (!registered) return std::nullopt;
  WithoutPayloadChoice choice;
  choice.executable = executable;
  choice.installation = *registered;
  if (same_single_file(effects, executable, *registered / base::utf8_to_os(installer.uninstaller_executable))) {
    choice.role = WithoutPayloadRole::Uninstaller;
    return choice;
  }
  const auto private_directory = effects.installer_directory();
  if (private_directory &&
      same_single_file(effects, executable, *private_directory / base::utf8_to_os(kUninstallerCopyName))) {
    choice.role = WithoutPayloadRole::UninstallerCopy;
    return choice;
  }
  return std::nullopt;
}

}  // namespace

WithoutPayloadChoice choose_without_payload_role(const presentation::ApplicationConfiguration& configuration,
                                                 UpdateRoleEffects& effects) {
  WithoutPayloadChoice choice;
  const auto online = [&](std::string reason) {
    choice.log_line = "in-place update not chosen: " + reason;
    return choice;
  };
  auto executable = effects.executable();
  if (!executable) return online("the executable's own file cannot be resolved: " + executable.error());
  if (auto uninstall = uninstall_role(configuration.installer, effects, *executable)) return std::move(*uninstall);
  const auto directory = executable->parent_path();
  for (const auto& name :
       {configuration.installer.application_executable, configuration.manifest_identity().receipt_file_name}) {
    if (auto why = unfit(effects, directory / base::utf8_to_os(name))) return online(std::move(*why));
  }
  if (auto why = unregistered(effects, directory, configuration.installer.uninstall_registry_key)) {
    return online(std::move(*why));
  }
  choice.role = WithoutPayloadRole::InPlaceUpdate;
  choice.executable = std::move(*executable);
  return choice;
}

}  // namespace velmor::app
