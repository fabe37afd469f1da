// The installation's Windows effects: the canonical paths, the registry,
// the directory's survey and access list, the client processes, the access
// rules and the registration.
#include "installer-base/os_string.hpp"
#include "installer-platform/access_rules.hpp"
#include "installer-platform/file_effects.hpp"
#include "installer-platform/install_directory.hpp"
#include "installer-platform/install_transaction.hpp"
#include "installer-platform/installation_security.hpp"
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

  base::Result<DirectorySurvey> survey_directory(const InstallRequest& request) override {
    return platform::survey_directory(request.install_directory,
                                      request.configuration.installer.uninstall_registry_key);
  }

  base::Result<bool> secure_directory(const InstallRequest& request, bool existing,
                                      const std::function<void(std::string_view)>& link_left) override {
    if (!security_) return base::fail(security_.error());
    if (!holds_root()) return base::fail("the installation directory is not open");
    const auto& runtime = request.configuration.installer.owned_runtime_directories;
    const auto handle = root().native_handle();
    bool replaced = false;
    if (existing) {
      // Once on the list, only administrators can have changed anything
      // below: the walk is for an installation made before, or by others.
      auto applied = security_->is_applied(handle);
      if (!applied) return base::fail(applied.error());
      if (!*applied) {
        if (auto s = security_->apply_to(handle); !s) return base::fail(s.error());
        if (auto s = security_->reset_below(handle, runtime, link_left); !s) return base::fail(s.error());
        replaced = true;
      }
    } else {
      // Nothing was there when surveyed; what is there now someone else made.
      auto ours = InstallationSecurity::made_by_administrators(handle);
      if (!ours) return base::fail(ours.error());
      if (!*ours) return base::fail("it was made by someone else while the installer ran");
    }
    for (const auto& name : runtime) {
      if (auto made = root().directory(name, true, security_->runtime_directory()); !made) {
        return base::fail(name + ": " + made.error());
      }
    }
    return replaced;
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
    hooks.recorder = access_rule_recorder(root, hooks.log);
  }
  // The installation directory and the ancestors made for it get the
  // administrator's list from their first moment.
  base::HeldDirectory::Descriptor directory_descriptor() const override {
    return security_ ? security_->installation_directory() : nullptr;
  }

 private:
  // Under way while the files are checked and written.
  ShortcutWarmUp warm_up_;
  // Converted once; a failure fails secure_directory, right after the
  // directory is opened.
  base::Result<InstallationSecurity> security_ = InstallationSecurity::create();
};

}  // namespace

InstallStatus install(const InstallRequest& request, const InstallSinks& sinks) {
  WindowsEffects effects;
  return run_installation(request, sinks, effects);
}

}  // namespace velmor::platform
