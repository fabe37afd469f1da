// The installation's Windows effects: the canonical paths, the registry,
// the client processes, the access rules and the registration.
#include "installer-base/os_string.hpp"
#include "installer-platform/file_effects.hpp"
#include "installer-platform/install_directory.hpp"
#include "installer-platform/install_transaction.hpp"
#include "installer-platform/shortcuts.hpp"

namespace velmor::platform {

namespace {

class WindowsEffects final : public FileEffects {
 public:
  std::optional<std::string> canonical_directory(std::string_view directory) override {
    auto canonical = canonical_install_directory(directory);
    if (!canonical) return std::nullopt;
    return std::move(*canonical);
  }

  std::optional<std::string> registered_location(std::string_view uninstall_registry_key) override {
    auto location = read_registered_install_location(uninstall_registry_key);
    if (!location || !*location) return std::nullopt;
    return std::move(**location);
  }

  base::Result<std::vector<std::string>> stop_processes(const InstallRequest& request, const StopStatusSink& sink,
                                                        const StopTiming& timing) override {
    return stop_client_processes(request.install_directory, request.choices.wait_process_id, sink, timing);
  }

  RegistrationResult register_installation(const RegistrationValues& values, const InstallRequest& request) override {
    warm_up_.wait();
    if (!holds_root()) return {{}, {"install state: the installation directory is not open"}};
    return platform::register_installation(values, root(), request.manifest);
  }

 protected:
  void prepare_placement(PlacementHooks& hooks, const base::HeldDirectory& root) override {
    enable_access_rules(hooks, root);
  }

 private:
  // Under way while the files are checked and written.
  ShortcutWarmUp warm_up_;
};

}  // namespace

InstallStatus install(const InstallRequest& request, const InstallSinks& sinks) {
  WindowsEffects effects;
  return run_installation(request, sinks, effects);
}

}  // namespace velmor::platform
