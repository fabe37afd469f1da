// The installation's Windows effects: the canonical paths, the registry,
// the directory's survey and access list, the client processes, the access
// rules and the registration.
#include <windows.h>

#include "installer-base/os_string.hpp"
#include "installer-base/system_error.hpp"
#include "installer-base/win/link_check.hpp"
#include "installer-base/win/unique_handle.hpp"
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

  // By path until the installation's held directory does this on its root.
  base::Status replace_access_list(const InstallRequest& request,
                                   const std::function<void(std::string_view)>& link_left) override {
    auto security = InstallationSecurity::create();
    if (!security) return base::fail(security.error());
    // No delete sharing: it cannot be renamed and replaced while this works.
    const base::UniqueFile root(CreateFileW(
        request.install_directory.c_str(),
        READ_CONTROL | WRITE_DAC | WRITE_OWNER | FILE_LIST_DIRECTORY | FILE_TRAVERSE | FILE_ADD_SUBDIRECTORY,
        FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
        FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
    if (!root) return base::fail(base::last_system_error_text());
    auto link = base::is_link(root.get());
    if (!link) return base::fail(link.error());
    if (*link) return base::fail("it is a link");
    const auto handle = reinterpret_cast<std::intptr_t>(root.get());
    if (auto s = security->apply_to(handle); !s) return s;
    const auto& runtime = request.configuration.installer.owned_runtime_directories;
    if (auto s = security->reset_below(handle, runtime, link_left); !s) return s;
    return security->make_runtime_directories(handle, runtime);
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
