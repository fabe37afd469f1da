/*
 * Runs the parsed development commands. Page commands draw one still frame and either write it as
 * PNG or show it in a window; payload commands install from a plain directory, through the setup
 * window or directly; interactive commands run a preview scene in a window. Failures on the way
 * come back as text and end as a refused status, while the direct install returns the
 * transaction's own status.
 */
#include <windows.h>

#include <fstream>
#include <system_error>

#include "installer-app/development_commands.hpp"
#include "installer-app/install_preparation.hpp"
#include "installer-app/installer_log.hpp"
#include "installer-app/options.hpp"
#include "installer-app/setup_preview.hpp"
#include "installer-app/snapshot_file.hpp"
#include "installer-app/uninstall_preview.hpp"
#include "installer-app/win/interactive_setup.hpp"
#include "installer-base/file_system.hpp"
#include "installer-base/output_file.hpp"
#include "installer-base/system_error.hpp"
#include "installer-platform/install_transaction.hpp"
#include "installer-presentation/environments.hpp"
#include "installer-renderer/png_codec.hpp"
#include "installer-renderer/skins.hpp"
#include "installer-renderer/uninstall_scene.hpp"
#include "installer-windows-ui/gdi_text.hpp"
#include "installer-windows-ui/layered_window.hpp"

namespace velmor::app {

namespace {

namespace fs = std::filesystem;

// The type held in `page` tells setup from uninstall; both use fixed sample values with progress
// 50, so the picture does not depend on a real installation.
base::Result<renderer::Surface> render_page(const PageCommand& c) {
  ui::GdiTextDrawer text;
  if (const auto* setup = std::get_if<renderer::Page>(&c.page)) {
    return renderer::render_setup_frame(c.skin, sample_setup_state(*setup), sample_setup_texts(), text);
  }
  return renderer::render_uninstall_frame({.page = std::get<renderer::UninstallPage>(c.page), .progress = 50}, text);
}

base::Status write_snapshot(const renderer::Surface& surface, const std::string& output) {
  auto png = renderer::encode_png(surface);
  if (!png) return base::fail(png.error().text());
  return write_new_file(fs::path(base::utf8_to_os(output)), *png);
}

// Rendering comes first, so a frame that cannot be drawn writes no file and opens no window.
base::Status page_command(const PageCommand& c) {
  auto surface = render_page(c);
  if (!surface) return base::fail(surface.error());
  if (c.output) return write_snapshot(*surface, *c.output);
  auto shown =
      ui::run_picture_window(std::holds_alternative<renderer::Page>(c.page) ? "维尔莫安装程序" : "维尔莫卸载程序",
                             std::move(*surface), c.page);
  if (!shown) return base::fail(shown.error().text());
  return {};
}

// The command's options are checked first, so a missing --install-dir is refused before the
// configuration or the manifest is loaded.
platform::InstallStatus payload_directory_command(const PayloadDirectoryCommand& c) {
  auto options = payload_directory_options(c);
  if (!options) return platform::refused(options.error());
  auto configuration = presentation::load_active_configuration();
  if (!configuration) return platform::refused(configuration.error());
  auto manifest = bundle::load_manifest(base::utf8_to_os(c.manifest_file));
  if (!manifest) return platform::refused(manifest.error());
  platform::PayloadSource source{platform::PayloadSource::Kind::Directory, base::utf8_to_os(c.payload_root), nullptr,
                                 std::nullopt};
  // Dereferencing install_directory is valid because payload_directory_options fails when it is
  // absent.
  auto prepared = prepare_directory_install(*configuration, *options, *options->install_directory, manifest->manifest,
                                            std::move(source));
  if (!prepared) return platform::refused(prepared.error());
  if (c.with_window) {
    // Only a failure of the window itself is refused here; what the user did in it does not reach
    // the returned status.
    if (auto s = run_interactive_setup(std::move(*prepared)); !s) return platform::refused(s.error());
    return {};
  }

  platform::InstallSinks sinks;
  sinks.log = [](std::string_view line) { append_log_line(line); };
  sinks.log_lines = append_log_lines;
  // Nothing in this function sets the flag, so the direct install offers no cancelling of its own.
  sinks.cancel = std::make_shared<std::atomic<bool>>(false);
  return platform::install(prepared->request, sinks);
}

base::Status interactive_setup_preview(const std::string& skin) {
  // The scene's own refusal of an unknown skin, before any window opens.
  if (auto tree = renderer::skin_tree(skin); !tree) return base::fail(tree.error());
  auto configuration = presentation::load_active_configuration();
  if (!configuration) return base::fail(configuration.error());
  ui::GdiTextDrawer text;
  auto scene =
      std::make_unique<SetupPreviewScene>(*configuration, skin, text, [] { return std::chrono::steady_clock::now(); });
  if (auto shown = ui::run_window("维尔莫安装程序", std::move(scene)); !shown) {
    return base::fail(shown.error().text());
  }
  return {};
}

}  // namespace

platform::InstallStatus run_development_command(const DevelopmentCommand& command) {
  if (const auto* page = std::get_if<PageCommand>(&command)) {
    if (auto s = page_command(*page); !s) return platform::refused(s.error());
    return {};
  }
  if (const auto* directory = std::get_if<PayloadDirectoryCommand>(&command)) {
    return payload_directory_command(*directory);
  }
  // The two other kinds have returned by now, so std::get finds the interactive one.
  const auto& interactive = std::get<InteractiveCommand>(command);
  if (!interactive.setup) {
    // UninstallPreview keeps only a reference to the drawer, which must therefore outlive the
    // scene.
    ui::GdiTextDrawer text;
    if (auto shown = ui::run_window("维尔莫卸载程序", std::make_unique<UninstallPreview>(text)); !shown) {
      return platform::refused(shown.error().text());
    }
    return {};
  }
  if (auto s = interactive_setup_preview(interactive.skin); !s) return platform::refused(s.error());
  return {};
}

}  // namespace velmor::app
