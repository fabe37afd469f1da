#pragma once
// The steps of one uninstall over the held installation directory, and the
// failures they collect on the way.

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "installer-platform/receipt.hpp"
#include "installer-platform/uninstall.hpp"

namespace velmor::platform {

class UninstallSteps {
 public:
  // `root` null: the game directories alone, after the installation.
  UninstallSteps(const UninstallRequest& request, const base::HeldDirectory* root,
                 const presentation::InstallerConfiguration& installer, UninstallEffects& effects);

  // Nothing when the installation has no receipt (a finished run's rerun).
  base::Result<std::optional<InstallReceipt>> load();
  // The uninstall data list's directories; read before the list goes.
  std::vector<std::string> listed_game_directories();

  void remove_listed(const InstallReceipt& receipt);
  void remove_owned_directories();
  void remove_game_directories(const std::vector<std::string>& listed);
  void remove_registration_entries();
  // The uninstaller, the receipt, the Uninstall key and the emptied
  // directories, each only when nothing before failed.
  void remove_last(const std::optional<InstallReceipt>& receipt);
  void log_what_stays(std::string_view relative, unsigned depth);

  base::Status outcome() const;

 private:
  std::string shown(std::string_view relative) const;
  // Tries `attempt` again with the placement's pauses for up to 10 s; a link
  // or a directory in place of a file is left and logged, not retried.
  void retried(const std::string& shown, const std::function<base::Result<bool>()>& attempt);
  void remove_file(std::string_view relative);
  void remove_replaced_images(const bundle::PayloadManifest& manifest);
  void remove_game_directory(const std::string& directory, const ProtectedPlaces& places);
  // Why the held directory `relative` of `volume` is not to go, or nothing.
  std::optional<std::string> unmarked(const base::HeldDirectory& volume, const std::string& relative);

  const UninstallRequest& request_;
  const base::HeldDirectory* root_;
  const presentation::InstallerConfiguration& installer_;
  UninstallEffects& effects_;
  std::vector<std::string> failures_;
};

}  // namespace velmor::platform
