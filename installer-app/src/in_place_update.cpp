#include "installer-app/in_place_update.hpp"

#include <system_error>

#include "installer-app/options.hpp"
#include "installer-base/file_status.hpp"
#include "installer-base/file_system.hpp"
#include "installer-base/held_directory.hpp"
#include "installer-base/os_string.hpp"
#include "installer-base/unicode.hpp"
#include "installer-platform/receipt.hpp"
#include "installer-platform/replaced_image.hpp"

namespace velmor::app {

namespace fs = std::filesystem;

void remove_replaced_images(const fs::path& executable, const std::function<void(std::string_view line)>& log) {
  if (!executable.has_parent_path() || !executable.has_filename()) return;
  const auto name = executable.filename().native();
  // Listed and removed relative to the directory held, so that a link
  // swapped in for the directory meanwhile is never followed.
  auto held = base::HeldDirectory::open_existing(executable.parent_path());
  if (!held || !*held) return;
  auto names = (*held)->names();
  if (!names) return;
  for (const auto& entry : *names) {
    if (!platform::is_replaced_image(base::utf8_to_os(entry), name)) continue;
    // A regular file only: a directory or a link there is left alone.
    if (auto removed = (*held)->remove_file(entry); removed && *removed) {
      log("removed replaced updater image: " + base::os_to_utf8_lossy((*held)->shown(entry).native()));
    }
  }
}

// A recorded Yes holds even if the shortcut is gone. A recorded No gives Unset even if one exists.
// Only without a record does the desktop decide, and then an existing shortcut gives Yes.
base::TriState update_desktop_shortcut(base::TriState recorded, bool shortcut_exists) {
  switch (recorded) {
    case base::TriState::Yes:
      return base::TriState::Yes;
    case base::TriState::No:
      return base::TriState::Unset;
    case base::TriState::Unset:
      break;
  }
  return shortcut_exists ? base::TriState::Yes : base::TriState::Unset;
}

// The loaded value has two layers: the outer one fails when reading fails, the inner one is empty
// when there is no receipt. Both cases are logged with their own reason and give "0.0.0", so
// callers get a version string in either case.
std::string installed_version(const fs::path& receipt, const std::function<void(std::string_view line)>& log) {
  auto loaded = platform::load_receipt(receipt);
  if (loaded && *loaded) return (*loaded)->manifest.version;
  const auto reason =
      loaded ? "no install receipt at " + base::os_to_utf8_lossy(receipt.native()) : std::string(loaded.error());
  log("installed version unavailable: " + reason);
  return "0.0.0";
}

namespace {

std::string_view choice_text(base::TriState choice) {
  switch (choice) {
    case base::TriState::Yes:
      return "Some(true)";
    case base::TriState::No:
      return "Some(false)";
    case base::TriState::Unset:
      break;
  }
  return "None";
}

}  // namespace

// The shortcut choice needs the display name, which is known only once the window has been
// prepared. Hence the order: prepare with partial options, settle the shortcut, then compute the
// request's choices again.
base::Result<InPlaceUpdate> prepare_in_place_update(const presentation::ApplicationConfiguration& configuration,
                                                    const fs::path& directory,
                                                    std::span<const base::OsString> arguments,
                                                    const InPlaceUpdateSources& sources) {
  // Stays default-constructed when the read fails, which the shortcut decision then treats like
  // any other record.
  platform::RecordedInstallChoices recorded;
  if (auto read = sources.recorded(configuration.installer.uninstall_registry_key); read) {
    recorded = std::move(*read);
  } else {
    sources.log("recorded install choices ignored: " + read.error());
  }

  // The installation's own channel: the command line's is not used.
  InstallerOptions options;
  options.install_directory = directory;
  options.in_place_update = true;
  options.launch = base::TriState::Yes;
  auto prepared = prepare_setup_window(configuration, options, directory);
  if (!prepared) return base::fail(prepared.error());
  options.desktop_shortcut =
      update_desktop_shortcut(recorded.desktop_shortcut, sources.desktop_shortcut_exists(prepared->display_name));

  // Parsed into a separate object so that the command line can't override the directory, launch or
  // shortcut set above. Only the process id to wait for is carried over, but an argument that
  // fails to parse still ends the update.
  auto given = parse_options(arguments);
  if (!given) return base::fail(given.error().text());
  add_in_place_update_notes(*given);
  for (const auto& note : given->notes) sources.log("ignored installer argument: " + note);
  options.wait_process_id = given->wait_process_id;
  // Replaces the choices that prepare_setup_window derived before the shortcut and the process id
  // were set.
  prepared->request.choices = install_choices(options);

  InPlaceUpdate update{std::move(*prepared), {}};
  update.installed_version =
      installed_version(directory / base::utf8_to_os(configuration.manifest_identity().receipt_file_name), sources.log);
  sources.log("in-place update started: directory=" + base::os_to_utf8_lossy(directory.native()) +
              ", installed version=" + update.installed_version +
              ", desktop shortcut=" + std::string(choice_text(options.desktop_shortcut)));
  return update;
}

}  // namespace velmor::app
