/*
 * Parses the development command line into one of three commands and supplies the sample state and
 * texts that setup pages are drawn with. The first word and the argument count tell the forms
 * apart, and a line that fits none gives a usage text. Installer options are kept as plain strings
 * at first; payload_directory_options parses them in a later step.
 */
#include "installer-app/development_commands.hpp"

namespace velmor::app {

namespace {

std::unexpected<std::string> usage() { return base::fail(std::string(kDevelopmentUsage)); }

}  // namespace

// The install directory is optional to the option parser but required here, so callers may
// dereference it once this succeeds.
base::Result<InstallerOptions> payload_directory_options(const PayloadDirectoryCommand& command) {
  auto options = parse_options_from_strings(command.options);
  if (!options) return base::fail(options.error().text());
  if (!options->install_directory) {
    return base::fail(std::string(command.with_window ? "install-ui" : "install-directory") +
                      " requires --install-dir");
  }
  return std::move(*options);
}

base::Result<DevelopmentCommand> parse_development_command(std::span<const base::OsString> arguments) {
  std::vector<std::string> a;
  for (const auto& argument : arguments) {
    auto text = base::os_to_utf8(argument);
    if (!text) return base::fail("installer development command is not valid Unicode");
    a.push_back(std::move(*text));
  }
  if (a.empty()) return usage();
  const auto& word = a[0];
  if (word == "install-directory" || word == "install-ui") {
    const bool ui = word == "install-ui";
    // Three words are enough here: install-ui with a root and a manifest parses with no options,
    // and payload_directory_options refuses it later for want of --install-dir.
    if (a.size() < 3) {
      return base::fail("usage: installer-app " + word +
                        " <payload-root> <manifest.json> --install-dir <absolute-path> [installer options]");
    }
    return DevelopmentCommand(
        PayloadDirectoryCommand{ui, a[1], a[2], std::vector<std::string>(a.begin() + 3, a.end())});
  }
  if (word == "interactive") {
    // The skin name is taken unchecked; an unknown one is refused when the preview runs.
    if (a.size() == 3 && a[1] == "setup") return DevelopmentCommand(InteractiveCommand{true, a[2]});
    if (a.size() == 2 && a[1] == "uninstall") return DevelopmentCommand(InteractiveCommand{false, {}});
    return usage();
  }
  if (word != "snapshot" && word != "preview") return usage();
  const bool snapshot = word == "snapshot";
  // snapshot takes one word more than preview, the output file, so a setup page needs 5 words for
  // snapshot and 4 for preview.
  if (a.size() >= 2 && a[1] == "setup" && a.size() == (snapshot ? 5u : 4u)) {
    const auto page = renderer::setup_page_named(a[2]);
    if (!page) return base::fail("unknown setup page: " + a[2]);
    return DevelopmentCommand(PageCommand{*page, a[3], snapshot ? std::optional(a[4]) : std::nullopt});
  }
  if (a.size() >= 2 && a[1] == "uninstall" && a.size() == (snapshot ? 4u : 3u)) {
    const auto page = renderer::uninstall_page_named(a[2]);
    if (!page) return base::fail("unknown uninstall page: " + a[2]);
    // Uninstall pages take no skin, so it stays empty and the output moves up to a[3].
    return DevelopmentCommand(PageCommand{*page, {}, snapshot ? std::optional(a[3]) : std::nullopt});
  }
  return usage();
}

renderer::SetupSceneState sample_setup_state(renderer::Page page) {
  renderer::SetupSceneState state;
  state.page = page;
  state.progress = 50;
  return state;
}

renderer::SetupSceneTexts sample_setup_texts() {
  renderer::SetupSceneTexts texts;
  texts.disk_space_line = "所需空间：216MB 可用空间：216GB";
  texts.install_path = "C:\\Program Files\\velmor\\";
  texts.status_line = "正在安装维尔莫...";
  texts.version_text = "v5.1.1";
  return texts;
}

}  // namespace velmor::app
