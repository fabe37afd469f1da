#include <windows.h>

#include <fstream>
#include <system_error>

#include "installer-app/development_commands.hpp"
#include "installer-app/installer_log.hpp"
#include "installer-app/options.hpp"
#include "installer-base/file_system.hpp"
#include "installer-base/output_file.hpp"
#include "installer-base/system_error.hpp"
#include "installer-platform/install_directory.hpp"
#include "installer-platform/install_transaction.hpp"
#include "installer-presentation/branding.hpp"
#include "installer-presentation/environments.hpp"
#include "installer-renderer/png_codec.hpp"
#include "installer-renderer/uninstall_scene.hpp"
#include "installer-windows-ui/gdi_text.hpp"
#include "installer-windows-ui/layered_window.hpp"

namespace velmor::app {

namespace {

namespace fs = std::filesystem;

base::Result<renderer::Surface> render_page(const PageCommand& c) {
  ui::GdiTextDrawer text;
  if (c.setup) return renderer::render_setup_frame(c.skin, sample_setup_state(c.page), sample_setup_texts(), text);
  return renderer::render_uninstall_frame({0, c.page, renderer::kNoRegion, 50}, text);
}

base::Status write_snapshot(const renderer::Surface& surface, const std::string& output) {
  const fs::path path(base::utf8_to_os(output));
  if (path.has_parent_path()) {
    if (auto s = base::make_directories(path.parent_path()); !s) return s;
  }
  auto png = renderer::encode_png(surface);
  if (!png) return base::fail(png.error().text());
  auto file = base::OutputFile::create(path);
  if (!file) return base::fail(file.error().text);
  if (auto w = file->write(*png); !w) return w;
  return file->flush_and_close();
}

base::Status page_command(const PageCommand& c) {
  auto surface = render_page(c);
  if (!surface) return base::fail(surface.error());
  if (c.output) return write_snapshot(*surface, *c.output);
  auto shown = ui::run_picture_window(c.setup ? "维尔莫安装程序" : "维尔莫卸载程序", std::move(*surface));
  if (!shown) return base::fail(shown.error().text());
  return {};
}

base::Status payload_directory_command(const PayloadDirectoryCommand& c) {
  const std::string word = c.with_window ? "install-ui" : "install-directory";
  auto options = parse_options_from_strings(c.options);
  if (!options) return base::fail(options.error().text());
  if (!options->install_directory) return base::fail(word + " requires --install-dir");
  auto configuration = presentation::load_active_configuration();
  if (!configuration) return base::fail(configuration.error());
  auto manifest = bundle::load_manifest(base::utf8_to_os(c.manifest_file));
  if (!manifest) return base::fail(manifest.error());
  if (auto s = bundle::check_manifest_identity(manifest->manifest, configuration->manifest_identity()); !s) return s;
  const auto directory = base::os_to_utf8_lossy(options->install_directory->native());
  if (!platform::is_acceptable_install_directory(directory)) {
    return base::fail(platform::unacceptable_install_directory_text(directory));
  }
  const auto channel = presentation::resolve_channel(options->channel, *options->install_directory);
  if (auto profile = presentation::select_profile(*configuration, channel); !profile) {
    return base::fail(profile.error().text());
  }
  if (c.with_window) return base::fail("the development command install-ui is not available in this build");

  platform::InstallRequest request;
  request.source.kind = platform::PayloadSource::Kind::Directory;
  request.source.path = base::utf8_to_os(c.payload_root);
  request.manifest = manifest->manifest;
  request.install_directory = *options->install_directory;
  request.configuration = *configuration;
  request.choices = install_choices(*options);
  platform::InstallSinks sinks;
  sinks.log = [](std::string_view line) { append_log_line(line); };
  sinks.cancel = std::make_shared<std::atomic<bool>>(false);
  return platform::install(request, sinks);
}

}  // namespace

base::Status run_development_command(const DevelopmentCommand& command) {
  if (const auto* page = std::get_if<PageCommand>(&command)) return page_command(*page);
  if (const auto* directory = std::get_if<PayloadDirectoryCommand>(&command))
    return payload_directory_command(*directory);
  return base::fail("the development command interactive is not available in this build");
}

}  // namespace velmor::app
