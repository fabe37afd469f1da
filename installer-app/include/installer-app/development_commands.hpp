#pragma once
// The developer's uses of an executable without payload: pages rendered to
// PNG or shown in a window, and payload directories installed without a
// bundle.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <variant>
#include <vector>

#include "installer-app/options.hpp"
#include "installer-base/os_string.hpp"
#include "installer-base/result.hpp"
#include "installer-platform/install_error.hpp"
#include "installer-renderer/pages.hpp"
#include "installer-renderer/setup_scene.hpp"

namespace velmor::app {

inline constexpr std::string_view kDevelopmentUsage =
    "usage: installer-app <snapshot|preview> setup <welcome|custom|installing|complete> <default|lumora|tarnix> "
    "[output.png]\n"
    "       installer-app <snapshot|preview> uninstall <confirm|installing|complete> [output.png]\n"
    "       installer-app interactive setup <default|lumora|tarnix>\n"
    "       installer-app interactive uninstall";

using renderer::AnyPage;

// snapshot (with an output) or preview (without) of one page.
struct PageCommand {
  AnyPage page;
  std::string skin;                   // setup pages only
  std::optional<std::string> output;  // snapshot
};

struct InteractiveCommand {
  bool setup = true;
  std::string skin;
};

struct PayloadDirectoryCommand {
  bool with_window = false;  // install-ui; install-directory otherwise
  std::string payload_root;
  std::string manifest_file;
  std::vector<std::string> options;
};

using DevelopmentCommand = std::variant<PageCommand, InteractiveCommand, PayloadDirectoryCommand>;

// The installer options of install-ui and install-directory, which need
// --install-dir.
base::Result<InstallerOptions> payload_directory_options(const PayloadDirectoryCommand& command);

base::Result<DevelopmentCommand> parse_development_command(std::span<const base::OsString> arguments);

// The sample values a setup page shows outside a real installation.
renderer::SetupSceneState sample_setup_state(renderer::Page page);
renderer::SetupSceneTexts sample_setup_texts();

#ifdef _WIN32
platform::InstallStatus run_development_command(const DevelopmentCommand& command);
#endif

}  // namespace velmor::app
