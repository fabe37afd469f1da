#include <windows.h>

#include <system_error>
#include <thread>

#include "installer-base/file_system.hpp"
#include "installer-base/input_file.hpp"
#include "installer-base/os_string.hpp"
#include "installer-base/system_error.hpp"
#include "installer-bundle/bundle_footer.hpp"
#include "installer-bundle/payload.hpp"
#include "installer-platform/install_directory.hpp"
#include "installer-platform/install_transaction.hpp"
#include "installer-platform/placement.hpp"
#include "installer-platform/receipt.hpp"
#include "installer-platform/registration.hpp"
#include "installer-presentation/environments.hpp"

namespace velmor::platform {

namespace fs = std::filesystem;

namespace {

__extension__ using Wide = unsigned __int128;

// hashed × total ÷ length, rounded down, without overflow.
std::uint64_t scaled(std::uint64_t hashed, std::uint64_t total, std::uint64_t length) {
  return length == 0 ? total : static_cast<std::uint64_t>(static_cast<Wide>(hashed) * total / length);
}

class Transaction {
 public:
  Transaction(const InstallRequest& request, const InstallSinks& sinks) : r_(request), sinks_(sinks) {}

  base::Status run();

 private:
  void log(std::string_view line) const {
    if (sinks_.log) sinks_.log(line);
  }
  void warn(std::string_view text) const { log("install warning: " + std::string(text)); }
  bool cancelled() const { return sinks_.cancel && sinks_.cancel->load(); }
  base::Status check_cancel() const {
    if (cancelled()) return base::fail(std::string(kInstallCancelledText));
    return {};
  }
  base::Status report(InstallPhase phase, std::uint64_t done, std::optional<WaitStatus> wait = std::nullopt) const {
    if (!sinks_.progress) return {};
    return sinks_.progress(InstallProgress{phase, done, total_, std::move(wait)});
  }

  void check_environment_overlap() const;
  base::Status prepare();
  base::Status stop_processes();
  base::Status write_files(PlacementTarget& target);

  const InstallRequest& r_;
  const InstallSinks& sinks_;
  std::uint64_t total_ = 0;
  std::uint64_t written_ = 0;
  std::optional<bundle::OpenedPayload> opened_;
};

void Transaction::check_environment_overlap() const {
  if (!sinks_.log) return;
  const auto directory = base::os_to_utf8(r_.install_directory.native());
  if (!directory) return;
  const auto requested = canonical_install_directory(*directory);
  if (!requested) return;
  const auto all = presentation::load_all_configurations();
  if (!all) return;
  for (const auto& other : *all) {
    if (other.installer.product_id == r_.configuration.installer.product_id) continue;
    const auto location = read_registered_install_location(other.installer.uninstall_registry_key);
    if (!location || !*location) continue;
    const auto theirs = canonical_install_directory(**location);
    if (!theirs) continue;
    // Inside either way; equal paths lie inside each other.
    if (lies_inside(*requested, *theirs) || lies_inside(*theirs, *requested)) {
      log("install directory overlaps the " + other.installer.product_id + " installation at " + **location);
      return;
    }
  }
}

base::Status Transaction::prepare() {
  std::optional<bundle::PayloadDescriptor> payload;
  switch (r_.source.kind) {
    case PayloadSource::Kind::Bundle: {
      if (auto s = check_cancel(); !s) return s;
      // One open file for the digest and the extraction: what was verified is read.
      auto source = r_.source.file;
      if (!source) {
        auto opened = base::InputFile::open(r_.source.path);
        if (!opened) return base::fail(opened.error());
        source = std::make_shared<const base::InputFile>(std::move(*opened));
      }
      auto file = source->duplicate();
      if (!file) return base::fail(file.error());
      auto location = bundle::read_bundle_footer(*file);
      if (!location) return base::fail(location.error());
      if (!*location) return base::fail("installer executable no longer contains its payload bundle");
      const auto length = (*location)->payload_length;
      auto verified = bundle::verify_bundle_digest(*file, **location, [&](std::uint64_t hashed) -> base::Status {
        if (auto s = check_cancel(); !s) return s;
        return report(InstallPhase::Preparing, scaled(hashed, total_, length));
      });
      if (!verified) return verified;
      auto inspected = bundle::inspect_bundle_payload(source, r_.source.path);
      if (!inspected) return base::fail(inspected.error());
      if (!*inspected) return base::fail("installer executable no longer contains its payload bundle");
      payload = std::move(**inspected);
      break;
    }
    case PayloadSource::Kind::UpdatePackage: {
      auto inspected = bundle::inspect_update_package(r_.source.path);
      if (!inspected) return base::fail(inspected.error());
      payload = std::move(*inspected);
      break;
    }
    case PayloadSource::Kind::Directory:
      return {};
  }
  // Opening reads the manifest again and refuses one that differs from the
  // manifest this run was started for: a payload swapped since inspection.
  payload->manifest.manifest = r_.manifest;
  payload->manifest.total_size = total_;
  auto opened = bundle::open_for_extraction(*payload);
  if (!opened) return base::fail(opened.error());
  opened_.emplace(std::move(*opened));
  return {};
}

base::Status Transaction::stop_processes() {
  if (auto s = check_cancel(); !s) return s;
  if (auto s = report(InstallPhase::StoppingProcesses, 0); !s) return s;
  // The same rules as the placement's waits: nothing shown before 3 seconds,
  // the seconds counted up, and the real time in the finish line.
  base::Status sink_error;
  WaitStatusReporter waits([this](std::string_view line) { log(line); },
                           [&](const std::optional<WaitStatus>& status) {
                             if (auto s = report(InstallPhase::StoppingProcesses, 0, status); !s && sink_error) {
                               sink_error = std::move(s);
                             }
                           });
  std::chrono::milliseconds last_waited{0};
  StopTiming timing;
  timing.sleep = sinks_.sleep;
  auto stopped = stop_client_processes(
      r_.install_directory, r_.choices.wait_process_id,
      [&](const WaitStatus& status, std::chrono::milliseconds waited) -> base::Status {
        if (auto s = check_cancel(); !s) return s;
        // The handoff wait and each pass count from zero: an earlier wait ended.
        if (waited < last_waited) waits.finish(last_waited);
        last_waited = waited;
        waits.update(status, waited);
        return sink_error;
      },
      timing);
  waits.finish(last_waited);
  if (!sink_error) return sink_error;
  if (!stopped) {
    if (cancelled()) return base::fail(stopped.error());
    warn("stopping running client processes: " + stopped.error());
    return {};
  }
  for (const auto& warning : *stopped) warn("stopping running client processes: " + warning);
  return {};
}

base::Status Transaction::write_files(PlacementTarget& target) {
  if (auto s = report(InstallPhase::Writing, 0); !s) return s;
  if (!opened_) {
    for (const auto& file : r_.manifest.files) {
      if (auto s = target.copy_from_directory(r_.source.path, file); !s) return s;
      written_ += file.size;
      if (auto s = report(InstallPhase::Writing, written_); !s) return s;
    }
    return {};
  }
  return bundle::extract(*opened_, target, [this](std::uint64_t bytes_read) {
    written_ = bytes_read;
    return report(InstallPhase::Writing, bytes_read);
  });
}

base::Status Transaction::run() {
  auto values = assemble_registration_values(r_);
  if (!values) return base::fail(values.error());
  check_environment_overlap();
  if (auto s = validate_registration_values(*values); !s) return s;
  auto validated = bundle::validate_manifest(r_.manifest);
  if (!validated) return base::fail(validated.error().text());
  total_ = *validated;
  const auto directory = base::os_to_utf8_lossy(r_.install_directory.native());
  log("install started: version=" + r_.manifest.version + " target=" + directory +
      " files=" + std::to_string(r_.manifest.files.size()));

  if (auto s = prepare(); !s) return s;
  if (auto s = stop_processes(); !s) return s;
  if (auto s = check_cancel(); !s) return s;

  if (auto s = base::make_directories(r_.install_directory); !s) {
    return base::fail("create install directory " + directory + ": " + s.error());
  }

  const auto receipt_path = native_path_in(r_.install_directory, r_.manifest.receipt_file_name);
  std::optional<InstallReceipt> previous;
  if (auto loaded = load_receipt(receipt_path); loaded) {
    previous = std::move(*loaded);
  } else {
    log("previous install receipt ignored; obsolete files are kept: " + loaded.error());
  }

  PlacementHooks hooks = default_placement_hooks();
  hooks.log = [this](std::string_view line) { log(line); };
  if (sinks_.sleep) hooks.sleep = sinks_.sleep;
  hooks.cancel = sinks_.cancel ? sinks_.cancel : hooks.cancel;
  WaitStatusReporter waits(
      [this](std::string_view line) { log(line); },
      [this](const std::optional<WaitStatus>& status) { (void)report(InstallPhase::Writing, written_, status); });
  hooks.waits = &waits;
  enable_access_rules(hooks, r_.install_directory);
  PlacementTarget target(r_.install_directory, hooks);
  if (auto s = write_files(target); !s) return s;

  if (previous) remove_obsolete_files(r_.install_directory, r_.manifest, *previous, hooks.log);

  const ReceiptRegistration registration{values->channel, values->display_name, values->uninstall_registry_key};
  if (auto s = write_receipt(r_.install_directory, r_.manifest, registration); !s) {
    warn("write install receipt: " + s.error());
  }

  if (auto s = report(InstallPhase::Registering, 0); !s) return s;
  const auto registered = register_installation(*values, r_.install_directory, r_.manifest);
  for (const auto& line : registered.log_lines) log(line);
  for (const auto& failed : registered.failed_steps) warn("registration " + failed);

  if (auto s = report(InstallPhase::Completed, total_); !s) return s;
  log("install completed");
  return {};
}

}  // namespace

base::Status install(const InstallRequest& request, const InstallSinks& sinks) {
  return Transaction(request, sinks).run();
}

}  // namespace velmor::platform
